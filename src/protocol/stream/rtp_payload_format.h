#pragma once
// The RTP payload type a stream sends for its audio format and protocol version, and the audio
// format a received payload type stands for. Pure functions; any thread.

#include <cstdint>

#include "media/audio_format.h"
#include "protocol/stream/rtp_io_info.h"

namespace Network {

// The version rules of the payload-type table (PayloadTypeOfStream, net/rtp/rtp_payload_types.h)
// for the format's kind: 0 (none) for a missing or invalid format and for versions above 5.
// Compressed codecs from version 3 on: Opus 81, compressed PCM 82 from version 4, others 0.
// Otherwise 80 from version 2 on. At versions 0 and 1: interleaved 24-bit stereo at 48000 or
// 44100 Hz gives 100 or 101 (72 or 74 at version 0), interleaved 16-bit integer the static type
// of its rate and channel count (in the version-0 numbering at version 0), anything else 0.
uint8_t RtpPayloadTypeFromFormat(const media::AudioFormat* format, uint32_t protocolVersion) noexcept;
uint8_t RtpPayloadTypeFromFormat(const media::AudioFormat& format, uint32_t protocolVersion) noexcept;

// The payload type a stream's sender writes: RtpPayloadTypeFromFormat of its format and version,
// except that a compressed stream at version 5 for which that gives 0 writes its fixed payload
// type when it has one.
uint8_t RtpStreamPayloadType(const RtpIoInfo& stream) noexcept;

// Read in the newer numbering first. 80: a default format (agreed by the stream set-up); 81 and
// 82: Opus and compressed PCM, codec type only; the 24- and 16-bit PCM types: that PCM with the
// type's rate and channel count; anything else a default format.
media::AudioFormatPtr AudioFormatFromPayloadType(uint8_t payloadType);

}  // namespace Network
