#pragma once
// The synchronisation profile of an RTP stream: its clock scheme and the resampler used when
// the stream is synchronised, with the default profile of each kind of peer.

#include "foundation/json/field_table.h"
#include "protocol/core_enums/device_type.h"
#include "protocol/stream/rtp_stream_enums.h"

namespace Network {

struct RtpIoSyncParams {
  RtpIoSyncScheme Scheme = RtpIoSyncScheme::NoSync;
  RtpIoResamplerType ResamplerType = RtpIoResamplerType::Bez6;

  bool operator==(const RtpIoSyncParams&) const = default;

  // {"Scheme": name, "ResamplerType": name}.
  void ToJson(JSON::Value& json) const;
  // An absent "Scheme" reads NoSync and an absent "ResamplerType" None; an unknown scheme name
  // reads NoSync and an unknown resampler name Lin. Always true.
  bool FromJson(const JSON::Value& json);

  // The profile a peer of the type syncs with: PtpOff for KM503, the desktop, trunk, ingest,
  // KM504 and KM507; PtpOff_KM5XX for the other PTP panels (Bez6 for all these); Channels for
  // the SIP proxy and NoSync for every other type (both with resampler None).
  static RtpIoSyncParams DefaultForDeviceType(DeviceType type) noexcept;

  static const JSON::FieldTable<RtpIoSyncParams>& Fields();
};

}  // namespace Network
