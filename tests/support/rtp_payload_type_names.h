#pragma once
// Payload types the RTP tests build packets and streams with, named by what they carry in the
// system's payload-type table (net/rtp/rtp_payload_types.h), beside the table's own named values.

#include <cstdint>

#include "net/rtp/rtp_payload_types.h"

namespace rtp_test {

inline constexpr uint8_t kL16Mono16k = Network::PayloadTypeFor(16000, 1);
inline constexpr uint8_t kL16Mono48k = Network::PayloadTypeFor(48000, 1);
inline constexpr uint8_t kL16Stereo16k = Network::PayloadTypeFor(16000, 2);
inline constexpr uint8_t kL16Stereo48k = Network::PayloadTypeFor(48000, 2);
inline constexpr uint8_t kL16Mono16kProtocol0 = Network::PayloadTypeToProtocol0(kL16Mono16k);
inline constexpr uint8_t kL16With17At16kProtocol0 = Network::PayloadTypeToProtocol0(Network::PayloadTypeFor(16000, 17));
inline constexpr uint8_t kL16With17At48kProtocol0 = Network::PayloadTypeToProtocol0(Network::PayloadTypeFor(48000, 17));
// A value without an entry in the table.
inline constexpr uint8_t kUnassignedPayloadType = 83;
// The fixed payload type a stream's set-up names for a codec without one of its own: a dynamic
// RTP type, as GStreamer's payloaders negotiate.
inline constexpr uint8_t kFixedPayloadType = 96;

}  // namespace rtp_test
