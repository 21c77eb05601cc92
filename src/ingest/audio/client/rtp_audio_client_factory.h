#pragma once
// How the audio controller gets its RTP audio client: by default the real one on the brain's
// metrics registry; a test hands in its own.

#include <functional>
#include <memory>

namespace metrics {
class Registry;
}

namespace Media {
class IRtpAudioClient;
}

namespace QorIngest {

using RtpAudioClientFactory = std::function<std::unique_ptr<Media::IRtpAudioClient>(metrics::Registry& registry)>;

}  // namespace QorIngest
