#include "ingest/audio/processing/processors/audio_processor_async.h"

#include <algorithm>
#include <string>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/fixed_line_log.h"
#include "foundation/workers/background_worker.h"

namespace Media::AudioProcessing {

namespace {

// Made once: counting a skip allocates nothing.
const std::wstring& TimeoutCounter() {
  static const std::wstring name = L"BufferProcessingTimeout";
  return name;
}

// Buffers longer than this many frames get the latency of this long a buffer (half a second).
constexpr uint64_t kMaxBufferFrames = 50;
// Frames (half a second) begun by buffers that need less latency before it is shortened: a buffer
// that comes longer now and then keeps the latency it needs.
constexpr uint64_t kShortenAfterFrames = 50;
// The line that says the latency changed.
constexpr int kLatencyLogLevel = 1;

// The latency, in frames of `frameLength` frames, for buffers of `bufferFrames` frames: one frame
// plus the buffer rounded up to whole frames, so that a frame a buffer completes is due only in
// a later buffer.
size_t LatencyFor(uint64_t bufferFrames, uint64_t frameLength) {
  if (frameLength == 0) return 2;
  const uint64_t frames = std::min((bufferFrames + frameLength - 1) / frameLength, kMaxBufferFrames);
  return 1 + static_cast<size_t>(std::max<uint64_t>(frames, 1));
}

}  // namespace

AudioProcessorAsync::AudioProcessorAsync(const AudioProcessorSettings& settings,
                                         std::unique_ptr<IAudioProcessorEngine> engine)
    : AudioProcessorImpl(settings), _engine(std::move(engine)) {
  MakeRing(LatencyFor(FrameLength(), FrameLength()));  // until the first buffer: one of 10 ms
}

AudioProcessorAsync::~AudioProcessorAsync() { Stop(); }

void AudioProcessorAsync::MakeRing(size_t latency) {
  _ring = AsyncFrameRing::Make(latency, [this] { return MakeSet(); }, _engine);
  RestartFrame();
}

ErrInfo AudioProcessorAsync::Configure(const AudioProcessorSettings& settings) {
  _ring->Wait(_settings.backgroundWorker.get());
  _settings.AssignCallerPart(settings);
  if (!_ring->IsFor(_settings.captureFormat, _settings.renderFormat, _settings.outputFormat)) {
    MakeRing(_ring->Latency());
    _latencyFixed = false;
  }
  if (_engine) return _engine->Configure(_settings);
  return ERR_INFO("Media::AudioProcessing::AudioProcessorAsync::Configure");
}

void AudioProcessorAsync::Stop() { _ring->Wait(_settings.backgroundWorker.get()); }

os::BackgroundWorker* AudioProcessorAsync::Worker() const {
  os::BackgroundWorker* const worker = _settings.backgroundWorker.get();
  return _engine && worker != nullptr && worker->IsStarted() ? worker : nullptr;
}

void AudioProcessorAsync::CountSkip() const {
  if (_settings.backgroundWorker) _settings.backgroundWorker->CountEvent(TimeoutCounter());
}

bool AudioProcessorAsync::ResizeRing(size_t latency) {
  return _ring->Resize(latency, [this] { return MakeSet(); });
}

void AudioProcessorAsync::FollowBuffer(uint64_t bufferFrames) {
  size_t needed = LatencyFor(bufferFrames, FrameLength());
  const size_t latency = _ring->Latency();
  if (!_latencyFixed) {
    // The first frame: nothing is on its way yet.
    _latencyFixed = ResizeRing(needed);
    return;
  }
  if (needed >= latency) {
    _shorterFrames = 0;
    _shorterLatency = 0;
    if (needed == latency) return;
  } else {
    _shorterLatency = std::max(_shorterLatency, needed);
    if (++_shorterFrames < kShortenAfterFrames) return;
    needed = _shorterLatency;
  }
  // Not yet when the frames to drop are still on the worker: again with the next frame.
  if (!ResizeRing(needed)) return;
  _shorterFrames = 0;
  _shorterLatency = 0;
  // On the capture's device thread: built in fixed storage.
  LogFixedLine(GetEnvironmentDebugLog(), kLatencyLogLevel,
               L"WebRTC_APM_%ls: The capture comes in buffers of %llu frames: the processed audio now goes out %llu ms "
               L"after it, %llu ms before.",
               _settings.name.c_str(), static_cast<unsigned long long>(bufferFrames),
               static_cast<unsigned long long>(needed * AudioProcessorBufferSet::kFrameMs),
               static_cast<unsigned long long>(latency * AudioProcessorBufferSet::kFrameMs));
}

void AudioProcessorAsync::BeginFrame(uint64_t bufferFrames) {
  FollowBuffer(bufferFrames);
  if (!_ring->BeginFrame(!_settings.skipWhenBusy)) CountSkip();
}

void AudioProcessorAsync::ProcessFrame() {
  if (!_ring->EndFrame(Worker())) CountSkip();
}

IntervalStatistic* AudioProcessorAsync::GetStatistic() { return _engine ? _engine->GetStatistic() : nullptr; }

}  // namespace Media::AudioProcessing
