#pragma once
// Small enumerations of what a peer is and offers: its media service ("service-type" of the
// login capabilities), its desktop operating system ("DesktopSystemName" of abonent records)
// and the per-channel test mode of the set-up message (carried as a number only).

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"

enum class ServiceType : int32_t {
  Undefined = 0,
  Logging = 1,
  Generator = 2,
  RtpProxy = 3,
  SharedMem = 4,
  Aes67 = 5,
  SysAudio = 6,
  Quorvel = 7,
  HttpStreamer = 8,
  VoiceRecognition = 9,
  Meter = 10,
};

inline constexpr auto kServiceTypeNames = MakeEnumNameTable<ServiceType>({
    {ServiceType::Undefined, L"Undefined"},
    {ServiceType::Logging, L"Logging"},
    {ServiceType::Generator, L"Generator"},
    {ServiceType::RtpProxy, L"RtpProxy"},
    {ServiceType::SharedMem, L"SharedMem"},
    {ServiceType::Aes67, L"Aes67"},
    {ServiceType::SysAudio, L"SysAudio"},
    {ServiceType::Quorvel, L"Quorvel"},
    {ServiceType::HttpStreamer, L"HttpStreamer"},
    {ServiceType::VoiceRecognition, L"VoiceRecognition"},
    {ServiceType::Meter, L"Meter"},
});

// The name; empty for a value without one.
std::wstring_view ServiceTypeToName(ServiceType type) noexcept;
// The value of an exact name; Undefined for any other text.
ServiceType ServiceTypeFromName(std::wstring_view name) noexcept;

enum class OperatingSystemType : int32_t {
  Undefined = 0,
  Windows = 1,
  Linux = 2,
  FreeBSD = 3,
  macOS = 4,
  iOS = 5,
  Android = 6,
};

inline constexpr auto kOperatingSystemTypeNames = MakeEnumNameTable<OperatingSystemType>({
    {OperatingSystemType::Undefined, L"Undefined"},
    {OperatingSystemType::Windows, L"Windows"},
    {OperatingSystemType::Linux, L"Linux"},
    {OperatingSystemType::FreeBSD, L"FreeBSD"},
    {OperatingSystemType::macOS, L"macOS"},
    {OperatingSystemType::iOS, L"iOS"},
    {OperatingSystemType::Android, L"Android"},
});

// The name; empty for a value without one.
std::wstring_view OperatingSystemTypeToName(OperatingSystemType type) noexcept;
// The value of an exact name; Undefined for any other text.
OperatingSystemType OperatingSystemTypeFromName(std::wstring_view name) noexcept;

// The test mode of one audio channel ("test-mode-<index>" of the set-up message, as a number).
// There is no value 11.
enum class ChannelTestMode : int32_t {
  Off = 0,
  Tone = 1,
  Loop = 2,
  LoopAndTone = 3,
  LoopBack = 4,
  Tone2 = 5,
  LoopAndTone2 = 6,
  ToneServer = 7,
  Tone2Server = 8,
  ToneAll = 9,
  Tone2All = 10,
  PlayAudioFile = 12,
  NotSet = 255,
};
