/*
 * Converts the RTP stream enumerations to and from their names by lookup in the constant tables of
 * the header, and maps a sync scheme to the receiver's buffer kind. The name lookups differ in how
 * they treat unknown text: most return a fallback value, the streaming protocol returns none.
 */
#include "protocol/stream/rtp_stream_enums.h"

std::wstring_view StretchBufferTypeToName(StretchBufferType type) noexcept {
  return kStretchBufferTypeNames.NameOf(type);
}

StretchBufferType StretchBufferTypeFromName(std::wstring_view name) noexcept {
  return kStretchBufferTypeNames.ValueOf(name);
}

std::wstring_view StreamingProtocolToName(StreamingProtocol protocol) noexcept {
  return kStreamingProtocolNames.NameOf(protocol);
}

std::optional<StreamingProtocol> StreamingProtocolFromName(const std::optional<std::wstring>& name) noexcept {
  return kStreamingProtocolNames.FindOptional(name);
}

std::wstring_view RtpIoResamplerTypeToName(RtpIoResamplerType type) noexcept {
  return kRtpIoResamplerTypeNames.NameOf(type);
}

RtpIoResamplerType RtpIoResamplerTypeFromName(std::wstring_view name) noexcept {
  // The fallback is passed explicitly, so a misspelt name still selects a resampler.
  return kRtpIoResamplerTypeNames.ValueOf(name, RtpIoResamplerType::Lin);
}

std::wstring_view RtpIoSyncSchemeToName(RtpIoSyncScheme scheme) noexcept {
  return kRtpIoSyncSchemeNames.NameOf(scheme);
}

RtpIoSyncScheme RtpIoSyncSchemeFromName(std::wstring_view name) noexcept {
  return kRtpIoSyncSchemeNames.ValueOf(name);
}

std::wstring_view ReceiverSyncModeToName(ReceiverSyncMode mode) noexcept { return kReceiverSyncModeNames.NameOf(mode); }

// PtpOff_KM5XX takes the default branch and gives Bypass, unlike in the variant below.
ReceiverSyncMode RtpIoSyncSchemeToReceiverSyncMode(RtpIoSyncScheme scheme) noexcept {
  switch (scheme) {
    case RtpIoSyncScheme::Channels:
      return ReceiverSyncMode::Channels;
    case RtpIoSyncScheme::PtpOff:
    case RtpIoSyncScheme::PtpOn:
      return ReceiverSyncMode::Soxr;
    default:
      return ReceiverSyncMode::Bypass;
  }
}

// Differs from the mapping above for two schemes: PtpOff_KM5XX gives Soxr here, and Channels gives
// Bypass.
ReceiverSyncMode RtpIoSyncSchemeToReceiverSyncModeAlt(RtpIoSyncScheme scheme) noexcept {
  switch (scheme) {
    case RtpIoSyncScheme::PtpOff:
    case RtpIoSyncScheme::PtpOn:
    case RtpIoSyncScheme::PtpOff_KM5XX:
      return ReceiverSyncMode::Soxr;
    default:
      return ReceiverSyncMode::Bypass;
  }
}
