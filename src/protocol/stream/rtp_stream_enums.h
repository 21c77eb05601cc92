#pragma once
// Enumerations of an RTP stream's set-up: the stretch-buffer kind, how RTP travels, the
// resampler, the RTP sync protocol version and the clock synchronisation scheme, with their
// name tables and the streaming protocol's JSON form (constants: usable from any static
// initialiser and any thread).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/enum_name_table.h"
#include "protocol/fields/enum_json_form.h"

enum class StretchBufferType : int32_t {
  Default = 0,
  DD = 1,
  Soxr = 2,
  Bypass = 3,
  Channels = 4,
};

inline constexpr auto kStretchBufferTypeNames = MakeEnumNameTable<StretchBufferType>({
    {StretchBufferType::Default, L"Default"},
    {StretchBufferType::DD, L"DD"},
    {StretchBufferType::Soxr, L"Soxr"},
    {StretchBufferType::Bypass, L"Bypass"},
    {StretchBufferType::Channels, L"Channels"},
});

// The name; empty for a value without one.
std::wstring_view StretchBufferTypeToName(StretchBufferType type) noexcept;
// The value of an exact name; Default for any other text.
StretchBufferType StretchBufferTypeFromName(std::wstring_view name) noexcept;

enum class StreamingProtocol : int32_t {
  RtpOverUdp = 0,
  RtpOverTcp = 1,  // RTP inside the server's control link
};

inline constexpr auto kStreamingProtocolNames = MakeEnumNameTable<StreamingProtocol>({
    {StreamingProtocol::RtpOverUdp, L"RtpOverUdp"},
    {StreamingProtocol::RtpOverTcp, L"RtpOverTcp"},
});

// The name; empty for a value without one.
std::wstring_view StreamingProtocolToName(StreamingProtocol protocol) noexcept;
// No value for an absent name or a text that is not a name, so the caller keeps what it had.
std::optional<StreamingProtocol> StreamingProtocolFromName(const std::optional<std::wstring>& name) noexcept;
// For records that hold a protocol by name: an absent member and an unknown name read as
// RtpOverUdp.
inline constexpr EnumJsonForm<StreamingProtocol> kStreamingProtocolJsonForm{
    StreamingProtocol::RtpOverUdp, &StreamingProtocolToName, [](std::wstring_view name) noexcept {
      return kStreamingProtocolNames.Find(name).value_or(StreamingProtocol::RtpOverUdp);
    }};

// The resampler of a synchronised stream; the same numbers select the media library's engine.
enum class RtpIoResamplerType : int32_t {
  None = -1,
  Lin = 0,
  Bez2 = 1,
  Bez3 = 2,
  Chb44 = 3,
  Bez3f = 4,
  Bez6 = 5,
  Lg6 = 6,
  Soxr = 7,
};

inline constexpr auto kRtpIoResamplerTypeNames = MakeEnumNameTable<RtpIoResamplerType>({
    {RtpIoResamplerType::None, L"None"},
    {RtpIoResamplerType::Lin, L"Lin"},
    {RtpIoResamplerType::Bez2, L"Bez2"},
    {RtpIoResamplerType::Bez3, L"Bez3"},
    {RtpIoResamplerType::Chb44, L"Chb44"},
    {RtpIoResamplerType::Bez3f, L"Bez3f"},
    {RtpIoResamplerType::Bez6, L"Bez6"},
    {RtpIoResamplerType::Lg6, L"Lg6"},
    {RtpIoResamplerType::Soxr, L"Soxr"},
});

// The name; empty for a value without one ("None" is the name of -1).
std::wstring_view RtpIoResamplerTypeToName(RtpIoResamplerType type) noexcept;
// The value of an exact name; Lin (not None) for any other text.
RtpIoResamplerType RtpIoResamplerTypeFromName(std::wstring_view name) noexcept;

// The RTP sync protocol a peer speaks; carried as its number only.
enum class RtpSyncProtocolVersion : int32_t {
  Legacy = 0,
  Ver1 = 1,
  MinVersion = Legacy,
  MaxVersion = Ver1,
};

inline constexpr auto kRtpSyncProtocolVersionNames = MakeEnumNameTable<RtpSyncProtocolVersion>({
    {RtpSyncProtocolVersion::Legacy, L"Legacy"},
    {RtpSyncProtocolVersion::Ver1, L"Ver1"},
});

// Bit sets: 2 marks a PTP scheme, 4 (with 2) PTP switched on, 8 (with 2) the KM5XX variant.
enum class RtpIoSyncScheme : int32_t {
  NoSync = 0,
  Channels = 1,
  PtpOff = 2,
  PtpOn = 6,
  PtpOff_KM5XX = 10,
};

inline constexpr auto kRtpIoSyncSchemeNames = MakeEnumNameTable<RtpIoSyncScheme>({
    {RtpIoSyncScheme::NoSync, L"NoSync"},
    {RtpIoSyncScheme::Channels, L"Channels"},
    {RtpIoSyncScheme::PtpOff, L"PtpOff"},
    {RtpIoSyncScheme::PtpOn, L"PtpOn"},
    {RtpIoSyncScheme::PtpOff_KM5XX, L"PtpOff_KM5XX"},
});

// The name; empty for a value without one.
std::wstring_view RtpIoSyncSchemeToName(RtpIoSyncScheme scheme) noexcept;
// The value of an exact name; NoSync for any other text.
RtpIoSyncScheme RtpIoSyncSchemeFromName(std::wstring_view name) noexcept;

// The kind of stretch buffer a stream's receiver plays through; a stream record carries it as a
// plain number, and a value without a kind makes no buffer.
enum class ReceiverSyncMode : int32_t {
  DD = 0,
  Soxr = 1,      // resampling buffer whose ratio follows its fill level
  Bypass = 2,    // plain buffer with a silence pre-fill
  Channels = 3,  // one resampling buffer per channel
};

inline constexpr auto kReceiverSyncModeNames = MakeEnumNameTable<ReceiverSyncMode>({
    {ReceiverSyncMode::DD, L"DD"},
    {ReceiverSyncMode::Soxr, L"Soxr"},
    {ReceiverSyncMode::Bypass, L"Bypass"},
    {ReceiverSyncMode::Channels, L"Channels"},
});

// The name; empty for a value without one.
std::wstring_view ReceiverSyncModeToName(ReceiverSyncMode mode) noexcept;

// The receiver's buffer for a sync scheme: Channels gives Channels, PtpOff and PtpOn Soxr, every
// other value Bypass.
ReceiverSyncMode RtpIoSyncSchemeToReceiverSyncMode(RtpIoSyncScheme scheme) noexcept;
// The receiver's variant mapping: PtpOff, PtpOn and PtpOff_KM5XX give Soxr, every other value
// Bypass.
ReceiverSyncMode RtpIoSyncSchemeToReceiverSyncModeAlt(RtpIoSyncScheme scheme) noexcept;
