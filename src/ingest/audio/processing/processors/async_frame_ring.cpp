#include "ingest/audio/processing/processors/async_frame_ring.h"

#include <algorithm>
#include <iterator>

namespace Media::AudioProcessing {

AsyncFrameRing::AsyncFrameRing(std::shared_ptr<IAudioProcessorEngine> engine) : _engine(std::move(engine)) {}

std::shared_ptr<AsyncFrameRing> AsyncFrameRing::Make(size_t latency, const SetMaker& makeSet,
                                                     std::shared_ptr<IAudioProcessorEngine> engine) {
  std::shared_ptr<AsyncFrameRing> ring(new AsyncFrameRing(std::move(engine)));
  latency = std::max<size_t>(latency, 1);
  for (size_t i = 0; i <= latency; ++i) ring->_frames.push_back(std::make_unique<Frame>(*ring, makeSet()));
  for (size_t i = 0; i < latency; ++i) ring->_slots.push_back(ring->_frames[i].get());
  ring->_spare = ring->_frames[latency].get();
  ring->_queue.KeepAlive(ring);
  return ring;
}

bool AsyncFrameRing::IsFor(const media::AudioFormat& capture, const media::AudioFormat& render,
                           const media::AudioFormat& output) const {
  return _frames.front()->set->IsFor(capture, render, output);
}

bool AsyncFrameRing::Resize(size_t latency, const SetMaker& makeSet) {
  latency = std::max<size_t>(latency, 1);
  // From the slot about to be filled on: the outputs due next come first.
  std::rotate(_slots.begin(), _slots.begin() + static_cast<std::ptrdiff_t>(_slot), _slots.end());
  _slot = 0;
  if (latency > _slots.size()) {
    std::vector<std::unique_ptr<Frame>> added;
    while (_slots.size() + added.size() < latency) added.push_back(std::make_unique<Frame>(*this, makeSet()));
    for (const std::unique_ptr<Frame>& frame : added) _slots.insert(_slots.begin(), frame.get());
    std::lock_guard lock(_mutex);
    std::move(added.begin(), added.end(), std::back_inserter(_frames));
    return true;
  }
  const auto dropped = _slots.begin() + static_cast<std::ptrdiff_t>(_slots.size() - latency);
  std::vector<std::unique_ptr<Frame>> released;  // freed once the lock is let go
  {
    std::lock_guard lock(_mutex);
    if (std::any_of(_slots.begin(), dropped, [](const Frame* frame) { return frame->queued; })) return false;
    for (auto slot = _slots.begin(); slot != dropped; ++slot) {
      const auto owned = std::find_if(_frames.begin(), _frames.end(),
                                      [frame = *slot](const std::unique_ptr<Frame>& f) { return f.get() == frame; });
      released.push_back(std::move(*owned));
      _frames.erase(owned);
    }
  }
  _slots.erase(_slots.begin(), dropped);
  return true;
}

bool AsyncFrameRing::BeginFrame(bool wait) {
  Frame*& frame = _slots[_slot];
  std::unique_lock lock(_mutex);
  // Its result is ready, or it was skipped and its job will do nothing.
  if (!frame->queued || !frame->wanted) return true;
  if (wait) {
    _done.wait(lock, [frame] { return !frame->queued; });
    return true;
  }
  if (!frame->running) {
    frame->wanted = false;
    lock.unlock();
    frame->set->CopyThrough();
    return false;
  }
  lock.unlock();
  // Only one job runs at a time, so the spare's own job, which ran before this one, is done. The
  // frame's capture is read beside the worker, which only reads it too.
  Frame* const spare = _spare;
  spare->set->CopyThroughFrom(*frame->set);
  _spare = frame;
  frame = spare;
  return false;
}

bool AsyncFrameRing::EndFrame(os::BackgroundWorker* worker) {
  Frame& frame = *_slots[_slot];
  _slot = (_slot + 1) % _slots.size();
  if (worker == nullptr) {
    frame.set->CopyThrough();
    return true;
  }
  bool post = false;
  {
    std::lock_guard lock(_mutex);
    post = !frame.queued;
    if (post) {
      frame.queued = true;
      frame.wanted = true;
    }
  }
  if (!post) {
    // The job of this slot's skipped frame is still queued: the worker is more than a buffer
    // behind, and the job cannot be queued twice.
    frame.set->CopyThrough();
    return false;
  }
  if (worker->Post(_queue, frame)) return true;
  // The worker is stopping: nothing will run.
  {
    std::lock_guard lock(_mutex);
    frame.queued = false;
    frame.wanted = false;
  }
  frame.set->CopyThrough();
  return true;
}

void AsyncFrameRing::Wait(os::BackgroundWorker* worker) {
  if (worker != nullptr) worker->Wait(_queue);
  // Jobs still queued on a stopped worker do nothing if it starts again; one that a stopping
  // worker still runs keeps its frame.
  std::lock_guard lock(_mutex);
  for (const std::unique_ptr<Frame>& frame : _frames) frame->wanted = frame->wanted && frame->running;
}

void AsyncFrameRing::Run(Frame& frame) {
  {
    std::lock_guard lock(_mutex);
    if (!frame.wanted) {
      frame.queued = false;
      _done.notify_all();
      return;
    }
    frame.running = true;
  }
  AudioProcessorBufferSet& set = *frame.set;
  set.SilenceOutput();
  _engine->Process(set.Capture().planes.data(), set.Render().planes.data(), set.Output().planes.data());
  std::lock_guard lock(_mutex);
  frame.queued = false;
  frame.wanted = false;
  frame.running = false;
  _done.notify_all();
}

}  // namespace Media::AudioProcessing
