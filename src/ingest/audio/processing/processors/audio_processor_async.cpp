#include "ingest/audio/processing/processors/audio_processor_async.h"

#include <algorithm>
#include <string>

#include "foundation/workers/background_worker.h"
#include "ingest/audio/processing/audio_processor_factory.h"

namespace Media::AudioProcessing {

namespace {

// Made once: counting a skip allocates nothing.
const std::wstring& TimeoutCounter() {
  static const std::wstring name = L"BufferProcessingTimeout";
  return name;
}

// Buffers longer than this many frames get the latency of this long a buffer (half a second).
constexpr uint64_t kMaxBufferFrames = 50;

// The latency, in frames of `frameLength` frames, for buffers of `bufferFrames` frames: one frame
// plus the buffer rounded up to whole frames, so that a frame a buffer completes is due only in
// a later buffer.
size_t LatencyFor(uint64_t bufferFrames, uint64_t frameLength) {
  if (frameLength == 0) return 2;
  const uint64_t frames = std::min((bufferFrames + frameLength - 1) / frameLength, kMaxBufferFrames);
  return 1 + static_cast<size_t>(std::max<uint64_t>(frames, 1));
}

}  // namespace

AudioProcessorAsync::AudioProcessorAsync(const AudioProcessorSettings& settings)
    : AudioProcessorImpl(settings), _engine(CreateEngine(settings.engineType, settings)) {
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

void AudioProcessorAsync::BeginFrame(uint64_t bufferFrames) {
  if (!_latencyFixed) {
    _latencyFixed = true;
    // Once, at the first frame: a buffer longer than 10 ms needs a longer ring (allocates).
    const size_t latency = LatencyFor(bufferFrames, FrameLength());
    if (latency != _ring->Latency()) MakeRing(latency);
  }
  if (!_ring->BeginFrame(!_settings.skipWhenBusy)) CountSkip();
}

void AudioProcessorAsync::ProcessFrame() {
  if (!_ring->EndFrame(Worker())) CountSkip();
}

IntervalStatistic* AudioProcessorAsync::GetStatistic() { return _engine ? _engine->GetStatistic() : nullptr; }

}  // namespace Media::AudioProcessing
