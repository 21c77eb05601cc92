#pragma once
// The processor that cleans each full frame on the background worker while the caller fills the
// next one. The caller receives a frame's output two frames late: while frame t fills, frame t-1
// is at the worker and the output of frame t-2 goes out.
//
// Three sets take turns: the one being filled, the next one (its frame at the worker or done)
// and a spare. When a frame is full while the worker still holds the one before and skipping is
// on, the capture thread does not wait: the full frame and the one still at the worker both go
// out unprocessed, the latter from the spare set, so the delay stays two frames and the caller
// never touches the set the worker holds. Each skip counts "BufferProcessingTimeout" on the
// worker. Process and ProcessFrame run on the capture thread; Configure and Stop on the owner's.

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ingest/audio/processing/engine/audio_processor_engine.h"
#include "ingest/audio/processing/processors/audio_processor_impl.h"

namespace Media::AudioProcessing {

class AudioProcessorAsync final : public AudioProcessorImpl {
 public:
  // Makes the sets and the settings' engine; the engine configures itself.
  explicit AudioProcessorAsync(const AudioProcessorSettings& settings);
  // Stop, then release the engine and the sets.
  ~AudioProcessorAsync() override;

  // Waits until the worker is idle, then takes the settings (new sets when the formats changed).
  ErrInfo Configure(const AudioProcessorSettings& settings) override;
  // Waits for every job this processor posted to the worker.
  void Stop() override;
  void ProcessFrame() override;
  IntervalStatistic* GetStatistic() override;

 private:
  AudioProcessorBufferSet& FillSet() override { return *_fill; }
  // The set that is neither being filled, nor next.
  AudioProcessorBufferSet* Spare() const;
  void MakeSets();
  // The worker's job: the engine cleans the frame of `set`.
  void RunJob(AudioProcessorBufferSet* set);

  std::array<std::unique_ptr<AudioProcessorBufferSet>, 3> _sets;
  AudioProcessorBufferSet* _fill = nullptr;  // capture thread
  AudioProcessorBufferSet* _next = nullptr;  // capture thread
  std::unique_ptr<IAudioProcessorEngine> _engine;

  std::mutex _mutex;
  std::condition_variable _idle;
  AudioProcessorBufferSet* _atWorker = nullptr;  // guarded by _mutex; null while idle
};

}  // namespace Media::AudioProcessing
