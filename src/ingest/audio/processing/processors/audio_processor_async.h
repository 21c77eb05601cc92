#pragma once
// The processor that cleans each full frame on the background worker while the caller fills the
// next ones. Its latency follows the buffers it is given: one frame plus the buffer rounded up to
// whole frames (two frames for buffers of up to 10 ms), so that every frame a buffer completes is
// due only once the next buffer comes, and the worker has a buffer's time for it. The first
// buffer fixes it; a longer buffer (another device, a driver that changes its block) lengthens it
// at once. Buffers that stay shorter shorten it once they have done so for five seconds and for
// twice the longest spell seen between two long buffers, so a device that sends a longer buffer
// now and then costs one change, or three when its spell is longer than five seconds. Each change
// has a line. The latency follows buffers of up to a second, the longest device period the RTP
// audio client takes; the frames of a longer buffer wait for their results (said once).
// The frames take turns in an AsyncFrameRing: with skip-when-busy on (the default) the capture
// thread never waits for the worker, and a frame whose result is due before the worker has
// finished it goes out unprocessed and counts "BufferProcessingTimeout" on the worker; with it
// off the capture thread waits for that result. Process and ProcessFrame run on the capture
// thread; Configure and Stop on the owner's.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ingest/audio/processing/engine/audio_processor_engine.h"
#include "ingest/audio/processing/processors/async_frame_ring.h"
#include "ingest/audio/processing/processors/audio_processor_impl.h"

namespace Media::AudioProcessing {

class AudioProcessorAsync final : public AudioProcessorImpl {
 public:
  // Makes the ring for buffers of up to 10 ms around `engine` (null: frames are copied through).
  AudioProcessorAsync(const AudioProcessorSettings& settings, std::unique_ptr<IAudioProcessorEngine> engine);
  // Stop, then release the engine and the ring.
  ~AudioProcessorAsync() override;

  // Waits until the worker has run every frame, then takes the settings (a new ring when the
  // formats changed; the next buffer fixes its latency).
  ErrInfo Configure(const AudioProcessorSettings& settings) override;
  // Waits for every frame this processor handed to the worker.
  void Stop() override;
  void ProcessFrame() override;
  IntervalStatistic* GetStatistic() override;

 private:
  void BeginFrame(uint64_t bufferFrames) override;
  // Whether the latency reaches over a buffer of `bufferFrames` frames; the first that it does not
  // is said.
  bool WorksAhead(uint64_t bufferFrames);
  AudioProcessorBufferSet& FillSet() override { return _ring->Current(); }
  void MakeRing(size_t latency);
  // The latency for a buffer of `bufferFrames` frames, as the buffers go (capture thread).
  void FollowBuffer(uint64_t bufferFrames);
  bool ResizeRing(size_t latency);
  // The worker, when there is an engine and the worker runs; null: frames are copied through.
  os::BackgroundWorker* Worker() const;
  void CountSkip() const;

  const std::shared_ptr<IAudioProcessorEngine> _engine;
  std::shared_ptr<AsyncFrameRing> _ring;
  // How the buffers went since the ring was made (capture thread).
  struct BufferHistory {
    bool latencyFixed = false;     // by the first frame
    uint64_t shorterFrames = 0;    // frames begun in a row by buffers that need less latency
    size_t shorterLatency = 0;     // the most those needed
    // The spells between long buffers: whether the latency was shortened since the last long
    // buffer, the shorter frames before that and the frames since; the longest spell that
    // proved a shorter latency too short.
    bool shortened = false;
    uint64_t spellBeforeShortening = 0;
    uint64_t sinceShortened = 0;
    uint64_t longestSpell = 0;
  };
  BufferHistory _buffers;
  bool _beyondReachSaid = false;
};

}  // namespace Media::AudioProcessing
