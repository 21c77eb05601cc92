#pragma once
// The range of each number that sizes, allocates or steers the ingest's stream, named once. The
// stored records read theirs with these (JSON::BoundedField: a value outside makes the record
// unreadable, so a stored one is refused) and the server's "connect" and "setup" are checked
// against the same (ingest/server/server_value_bounds.h), so that a stored value is refused where
// a server's would be. Constants; any thread.

#include <cstdint>

#include "foundation/json/number_bound.h"
#include "media/audio_limits.h"

namespace QorIngest {

// The sample rate of a stream, whatever its codec: a server's "sampling-rate", and the rate of a
// stored custom or legacy format. Every codec and device of the ingest runs within it.
inline constexpr JSON::NumberBound<uint32_t> kSampleRateBound{8000, 192000};

// The channels of a stream or a device format ("NumRtpChannels", a stored format's "NumChans",
// the legacy counts): the RTP client, the gains and the devices size their buffers per channel
// and take at most media::kMaxChannels; with none, nothing is streamed.
inline constexpr JSON::NumberBound<uint32_t> kChannelCountBound{1, media::kMaxChannels};

// The length of one RTP packet in milliseconds ("rtp-audio-data-length"): 0 makes no packet, and
// a longer one than a second is not taken by the stream.
inline constexpr JSON::NumberBound<uint32_t> kRtpPacketLengthMsBound{1, 1000};

// The receive buffer a server may ask for, in milliseconds: "rtp-delay-max" lies within it, and
// "rtp-delay" between 0 and "rtp-delay-max".
inline constexpr JSON::NumberBound<uint32_t> kRecvDelayMsBound{0, 10000};

// A device's queue in milliseconds ("RecordQueueSizeMs", "PlaybackQueueSizeMs"). 0 opens no
// device ("buffer size not specified"), so nothing would stream. A device buffers rate / 1000 x
// this many frames of every channel: no deeper than the deepest receive buffer a server may ask
// for, a queue adds no more delay than the stream may already hold, and its frames stay far
// within the 32-bit counts (and the int32 milliseconds) the audio path keeps them in.
inline constexpr JSON::NumberBound<uint32_t> kQueueSizeMsBound{1, kRecvDelayMsBound.max};

// A channel's gain in dB ("gain-in-N", "gain-out-N"): below the floor every sample is silence
// anyway; above the ceiling a gain only clips.
inline constexpr JSON::NumberBound<float> kGainDbBound{-200.0f, 100.0f};

}  // namespace QorIngest
