#pragma once
// Makes a stream's stretch buffer from its stream record, by the record's buffer kind: a soxr
// stretch buffer (resampling on the pulling or the pushing side), a bypass buffer, or a buffer of
// one soxr buffer per channel. Each returns an empty pointer when it makes nothing; a soxr buffer
// that cannot be initialised is never handed out, nor a buffer for a stream whose rate or
// channels lie beyond the media limits (media/audio_limits.h; a level-0 line says so). Runs on the thread that initialises the
// receiver or the channels renderer.

#include <memory>
#include <string>

#include "foundation/metrics/labels.h"
#include "protocol/stream/rtp_stream_setup.h"
#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

namespace metrics {
class Registry;
}

namespace Media {

class SoxrStretchBuffer;

// Soxr for a soxr record, bypass for a bypass record, nothing for any other kind (channels
// buffers come from CreateChannelsStretchBuffer alone).
std::shared_ptr<ISyncStretchBuffer> CreateAndInitSyncStretchBuffer(metrics::Registry& registry,
                                                                   const Network::RtpStreamSetup& record);
// An initialised soxr buffer, labelled for the stream; nothing, with "Cannot init
// SoxrStretchBuffer" in the debug log, when its Init fails.
std::shared_ptr<ISyncStretchBuffer> CreateSoxrStretchBuffer(metrics::Registry& registry,
                                                            const Network::RtpStreamSetup& record);
std::shared_ptr<ISyncStretchBuffer> CreateBypassStretchBuffer(metrics::Registry& registry,
                                                              const Network::RtpStreamSetup& record);
// A channels buffer for a channels record; nothing for any other kind.
std::shared_ptr<ISyncStretchBuffer> CreateChannelsStretchBuffer(metrics::Registry& registry,
                                                                const Network::RtpStreamSetup& record);

// A soxr buffer of the variant that resamples on the pulling side (`onPull`) or the pushing side,
// not yet initialised.
std::shared_ptr<SoxrStretchBuffer> MakeSoxrStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels,
                                                         const std::wstring& name, bool onPull);

}  // namespace Media
