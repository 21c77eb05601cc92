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

// The longest buffer the latency follows, in frames: a second, the longest device period the RTP
// audio client takes. The frames of a longer buffer wait for their results.
constexpr uint64_t kMaxBufferFrames = 100;
// Frames (five seconds) begun by buffers that need less latency before it is shortened, at the
// least: a device that sends a longer buffer now and then keeps the latency it needs.
constexpr uint64_t kShortenAfterFrames = 500;
// Times the longest spell seen between two long buffers that the shorter buffers must last before
// the latency is shortened: once a shorter latency proved too short, it is not tried again until
// the buffers have stayed short for well over that spell.
constexpr uint64_t kSpellsBeforeShortening = 2;
// The line that says the latency changed.
constexpr int kLatencyLogLevel = 1;

// Whole frames of `frameLength` frames that a buffer of `bufferFrames` frames spans, at least one.
uint64_t FramesSpanned(uint64_t bufferFrames, uint64_t frameLength) {
  if (frameLength == 0) return 1;
  return std::max<uint64_t>((bufferFrames + frameLength - 1) / frameLength, 1);
}

// The latency, in frames of `frameLength` frames, for buffers of `bufferFrames` frames: one frame
// plus the buffer rounded up to whole frames, so that a frame a buffer completes is due only in
// a later buffer.
size_t LatencyFor(uint64_t bufferFrames, uint64_t frameLength) {
  return 1 + static_cast<size_t>(std::min(FramesSpanned(bufferFrames, frameLength), kMaxBufferFrames));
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
    _buffers = {};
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
  BufferHistory& history = _buffers;
  ++history.sinceShortened;
  if (!history.latencyFixed) {
    // The first frame: nothing is on its way yet.
    history.latencyFixed = ResizeRing(needed);
    return;
  }
  if (needed > latency && history.shortened) {
    // A long buffer back after the latency was shortened: the spell it came after.
    history.longestSpell = std::max(history.longestSpell, history.spellBeforeShortening + history.sinceShortened);
    history.shortened = false;
  }
  if (needed >= latency) {
    history.shorterFrames = 0;
    history.shorterLatency = 0;
    if (needed == latency) return;
  } else {
    history.shorterLatency = std::max(history.shorterLatency, needed);
    const uint64_t hold = std::max(kShortenAfterFrames, kSpellsBeforeShortening * history.longestSpell);
    if (++history.shorterFrames < hold) return;
    needed = history.shorterLatency;
  }
  // Not yet when the frames to drop are still on the worker: again with the next frame.
  if (!ResizeRing(needed)) return;
  if (needed < latency) {
    history.shortened = true;
    history.spellBeforeShortening = history.shorterFrames;
    history.sinceShortened = 0;
  }
  history.shorterFrames = 0;
  history.shorterLatency = 0;
  // On the capture's device thread: built in fixed storage.
  LogFixedLine(GetEnvironmentDebugLog(), kLatencyLogLevel,
               L"WebRTC_APM_%ls: The capture comes in buffers of %llu frames: the processed audio now goes out %llu ms "
               L"after it, %llu ms before.",
               _settings.name.c_str(), static_cast<unsigned long long>(bufferFrames),
               static_cast<unsigned long long>(needed * AudioProcessorBufferSet::kFrameMs),
               static_cast<unsigned long long>(latency * AudioProcessorBufferSet::kFrameMs));
}

bool AudioProcessorAsync::WorksAhead(uint64_t bufferFrames) {
  if (FramesSpanned(bufferFrames, FrameLength()) <= kMaxBufferFrames) return true;
  if (!_beyondReachSaid) {
    _beyondReachSaid = true;
    LogFixedLine(GetEnvironmentDebugLog(), kLatencyLogLevel,
                 L"WebRTC_APM_%ls: The capture comes in buffers of %llu frames, longer than the processor works ahead "
                 L"(%llu ms): each of their frames waits for its result.",
                 _settings.name.c_str(), static_cast<unsigned long long>(bufferFrames),
                 static_cast<unsigned long long>(kMaxBufferFrames * AudioProcessorBufferSet::kFrameMs));
  }
  return false;
}

void AudioProcessorAsync::BeginFrame(uint64_t bufferFrames) {
  FollowBuffer(bufferFrames);
  // A buffer longer than the latency reaches would meet its own frames still at the worker.
  const bool wait = !_settings.skipWhenBusy || !WorksAhead(bufferFrames);
  if (!_ring->BeginFrame(wait)) CountSkip();
}

void AudioProcessorAsync::ProcessFrame() {
  if (!_ring->EndFrame(Worker())) CountSkip();
}

IntervalStatistic* AudioProcessorAsync::GetStatistic() { return _engine ? _engine->GetStatistic() : nullptr; }

}  // namespace Media::AudioProcessing
