#pragma once
// The frames of the asynchronous processor and the worker's jobs on them. The frames take turns
// in a ring of as many slots as the processor's latency in frames, plus one spare: frame k fills
// slot k mod latency, where the output of frame k - latency is still held and goes out while
// frame k comes in. Each full frame goes to the worker's job queue at once, so that all the frames
// of a long buffer are processed, in order, while the next buffer is awaited.
//
// A frame whose result is due before the worker has finished it goes out unprocessed (a skip):
// when the worker has not begun it, in place, and its job then does nothing; when the worker is
// on it, from the spare, which takes its slot, and the frame becomes the spare once its job has
// run. A result that is ready is always used. The job queue keeps the ring while jobs wait, so
// that a processor let go with jobs still queued on a stopped worker leaves none dangling.
//
// The latency can change while frames are on their way (the capture's buffers grew or shrank):
// frames are added in front of the outputs due, or the outputs due next are dropped, in the one
// ring, so that every frame still reaches the engine once and in order through the one job queue.
//
// Made on the owner's thread; the slots are the capture thread's, the jobs run on the worker. The
// frames' states share one mutex, held briefly on both sides and never while the engine works.
// Nothing is allocated after Make but by Resize.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/workers/background_worker.h"
#include "ingest/audio/processing/engine/audio_processor_engine.h"
#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"

namespace Media::AudioProcessing {

class AsyncFrameRing {
 public:
  using SetMaker = std::function<std::unique_ptr<AudioProcessorBufferSet>()>;

  // A ring for a latency of `latency` frames (at least 1) whose jobs let `engine` clean the
  // frames (allocates).
  static std::shared_ptr<AsyncFrameRing> Make(size_t latency, const SetMaker& makeSet,
                                              std::shared_ptr<IAudioProcessorEngine> engine);
  AsyncFrameRing(const AsyncFrameRing&) = delete;
  AsyncFrameRing& operator=(const AsyncFrameRing&) = delete;

  size_t Latency() const { return _slots.size(); }
  // Whether the ring's sets were made for these formats.
  bool IsFor(const media::AudioFormat& capture, const media::AudioFormat& render,
             const media::AudioFormat& output) const;

  // The next frame is about to fill its slot: the slot's output becomes that of the frame
  // `latency` before, processed or, when its result is not ready, unprocessed. With `wait` the
  // capture thread waits for a result still to come instead. False when a frame was skipped.
  bool BeginFrame(bool wait);
  // The set of the frame being filled.
  AudioProcessorBufferSet& Current() { return *_slots[_slot]->set; }
  // The frame being filled is full: to the worker's queue, or through unprocessed without a
  // worker (null); the next frame takes the next slot. False when the frame was skipped because
  // the job of the slot's skipped frame before has still not run.
  bool EndFrame(os::BackgroundWorker* worker);
  // A latency of `latency` frames (at least 1) from the frame about to begin (capture thread;
  // allocates or frees sets). Longer: frames of silence go out before the outputs due, which
  // come that much later. Shorter: the outputs due next are dropped, once the worker is done
  // with them; false while one of them is still queued (nothing changed: again at a later frame).
  bool Resize(size_t latency, const SetMaker& makeSet);
  // Waits until every job posted here has run; returns at once when the worker is stopped, and
  // the frames whose jobs then still wait stay unprocessed.
  void Wait(os::BackgroundWorker* worker);

 private:
  // One set and the job that cleans it.
  struct Frame final : os::BackgroundWorker::Job {
    Frame(AsyncFrameRing& owner, std::unique_ptr<AudioProcessorBufferSet> frameSet)
        : ring(owner), set(std::move(frameSet)) {}
    void Run() override { ring.Run(*this); }

    AsyncFrameRing& ring;
    const std::unique_ptr<AudioProcessorBufferSet> set;
    // Guarded by the ring's mutex.
    bool queued = false;   // the job is in the worker's queue or running
    bool wanted = false;   // the job cleans the frame when it runs (false: the frame was skipped)
    bool running = false;  // the engine works on the frame
  };

  explicit AsyncFrameRing(std::shared_ptr<IAudioProcessorEngine> engine);
  // The worker's job on `frame`.
  void Run(Frame& frame);

  const std::shared_ptr<IAudioProcessorEngine> _engine;
  std::vector<std::unique_ptr<Frame>> _frames;
  // Capture thread.
  std::vector<Frame*> _slots;
  Frame* _spare = nullptr;
  size_t _slot = 0;  // the slot being filled

  std::mutex _mutex;
  std::condition_variable _done;
  os::BackgroundWorker::JobQueue _queue;
};

}  // namespace Media::AudioProcessing
