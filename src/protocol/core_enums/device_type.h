#pragma once
// The kind of peer that logs in to a server ("peer-type" of the login message and the device
// type of abonent and group records), with its two-way name table and the peer-class tests.
// The table is a constant: usable from any static initialiser and any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/enum_name_table.h"
#include "protocol/fields/enum_json_form.h"

enum class DeviceType : int32_t {
  None = 0,
  KM504 = 1,
  KM507 = 2,
  Desktop = 3,
  KM501 = 4,
  KM502 = 5,
  KM503 = 6,
  KM503BP = 7,
  KM505 = 8,
  KM506 = 9,
  KM506M = 10,
  KM506M2 = 11,
  KM508 = 12,
  KM510 = 13,
  KM512 = 14,
  KM516 = 15,
  KM516S = 16,
  KM520 = 17,
  KM524 = 18,
  KM540 = 19,
  KM540T = 20,
  KM532 = 21,
  SipProxy = 22,
  Trunk = 23,
  Ingest = 24,
  Virtual = 25,
  DECT = 26,
  VANTRO = 27,
};

// Unknown values write "None"; unknown names read as None.
inline constexpr auto kDeviceTypeNames =
    MakeEnumNameTable<DeviceType>({
                                      {DeviceType::None, L"None"},
                                      {DeviceType::KM504, L"KM504"},
                                      {DeviceType::KM507, L"KM507"},
                                      {DeviceType::Desktop, L"Desktop"},
                                      {DeviceType::KM501, L"KM501"},
                                      {DeviceType::KM502, L"KM502"},
                                      {DeviceType::KM503, L"KM503"},
                                      {DeviceType::KM503BP, L"KM503BP"},
                                      {DeviceType::KM505, L"KM505"},
                                      {DeviceType::KM506, L"KM506"},
                                      {DeviceType::KM506M, L"KM506M"},
                                      {DeviceType::KM506M2, L"KM506M2"},
                                      {DeviceType::KM508, L"KM508"},
                                      {DeviceType::KM510, L"KM510"},
                                      {DeviceType::KM512, L"KM512"},
                                      {DeviceType::KM516, L"KM516"},
                                      {DeviceType::KM516S, L"KM516S"},
                                      {DeviceType::KM520, L"KM520"},
                                      {DeviceType::KM524, L"KM524"},
                                      {DeviceType::KM540, L"KM540"},
                                      {DeviceType::KM540T, L"KM540T"},
                                      {DeviceType::KM532, L"KM532"},
                                      {DeviceType::SipProxy, L"SipProxy"},
                                      {DeviceType::Trunk, L"Trunk"},
                                      {DeviceType::Ingest, L"Ingest"},
                                      {DeviceType::Virtual, L"Virtual"},
                                      {DeviceType::DECT, L"DECT"},
                                      {DeviceType::VANTRO, L"VANTRO"},
                                  })
        .WithDefault(DeviceType::None, L"None");

// The name; "None" for a value without one.
std::wstring_view DeviceTypeToName(DeviceType type) noexcept;
// The value of an exact name; None for any other text.
DeviceType DeviceTypeFromName(std::wstring_view name) noexcept;
// As DeviceTypeFromName; an absent name gives None as well.
DeviceType DeviceTypeFromOptionalName(const std::optional<std::wstring>& name) noexcept;
// For records that hold a device type by name: an absent member reads as None.
inline constexpr EnumJsonForm<DeviceType> kDeviceTypeJsonForm{DeviceType::None, &DeviceTypeToName,
                                                              &DeviceTypeFromName};

// The KM5XX panels that take part in PTP: 4 to 8 and 12 to 21 (not KM504, KM507 and the KM506
// family).
bool IsPtpPanelDeviceType(DeviceType type) noexcept;
// The default audio data length of an RTP packet ("RtpAudioDataLength") for a device type:
// 10 for Desktop, 2 for the PTP panels, 1 for every other value.
uint32_t DefaultRtpAudioDataLength(DeviceType type) noexcept;
// The VANTRO media server in one of the protocol versions 0 to 2.
bool IsVantroDeviceType(DeviceType type, uint32_t version) noexcept;
