/*
 * Completes queued headers in step with a sample clock, with no real device behind them. Queue
 * appends a header and wakes the stream's thread, whose loop in Run sleeps until the clock passes
 * the end of the head header and then completes it. Start, Reset and Close work on the same queue
 * and flags from the caller's side, so both are touched under mutex_. Close ends the thread before
 * it finishes the recording, and the destructor goes through Close.
 */
#include "audiodevs/backends/wave/simulated/simulated_wave_stream.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"
#include "media/loggers/wave_file_writer.h"

namespace wave {

SimulatedWaveStream::SimulatedWaveStream(WaveDirection direction, const WaveFormat& format, int32_t skewPpm,
                                         Parts parts)
    : WaveStream(direction),
      format_(format),
      clock_(foundation::CurrentClock().PerfCounter(), format.SamplesPerSec, skewPpm),
      parts_(std::move(parts)) {
  if (parts_.openCount) parts_.openCount->fetch_add(1);
  // Started last, because Run uses the clock, the queue and the mutex at once and they must be
  // built by then.
  thread_ = os::StartThread(direction == WaveDirection::Input ? "WaveSimIn" : "WaveSimOut", [this] { Run(); });
}

SimulatedWaveStream::~SimulatedWaveStream() {
  Close();
  if (parts_.openCount) parts_.openCount->fetch_sub(1);
}

uint32_t SimulatedWaveStream::InjectedResult(WaveCall call) noexcept {
  return parts_.script ? parts_.script->Next(call) : kWaveOk;
}

void SimulatedWaveStream::PlaceHead(uint64_t now) noexcept {
  // With nextFrame_ at 480, a clock at 700 puts the head at 700 and skips 220 frames; a clock at
  // 470 puts it at 480, so that headers do not overlap.
  headStart_ = std::max(nextFrame_, clock_.FramesAt(now));
}

uint32_t SimulatedWaveStream::Queue(WaveHeader& header) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return kWaveInvalidHandle;
  const bool recorded = GetDirection() == WaveDirection::Output && parts_.recording;
  try {
    // Reserved before the push, so that running out of memory leaves the header out of the queue.
    // With 960 bytes pending, 1920 queued and 960 new, room for 3840 is asked for.
    if (recorded) recordPending_.reserve(recordPending_.size() + recordQueuedBytes_ + header.BufferLength);
    queue_.Push(header);
  } catch (...) {
    return kWaveNoMemory;
  }
  if (recorded) recordQueuedBytes_ += header.BufferLength;
  // The input of a loop pair hears what is given to play as soon as it is queued, so what it
  // records does not depend on which device's thread runs first at a shared tick.
  if (parts_.loop) parts_.loop->Push(format_, header.Data, size_t{FramesOf(header)} * format_.BlockAlign);
  if (GetDirection() == WaveDirection::Output && !running_) {
    running_ = true;
    PlaceHead(foundation::CurrentClock().PerfCounter());
  } else if (running_ && queue_.Size() == 1) {
    // A started input had run dry: this header is now the head and takes its place from the
    // current time.
    PlaceHead(foundation::CurrentClock().PerfCounter());
  }
  wake_.notify_all();
  return kWaveOk;
}

uint32_t SimulatedWaveStream::Start() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return kWaveInvalidHandle;
  if (!running_) {
    running_ = true;
    PlaceHead(foundation::CurrentClock().PerfCounter());
    wake_.notify_all();
  }
  return kWaveOk;
}

uint32_t SimulatedWaveStream::Reset() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  Stop(foundation::CurrentClock().PerfCounter());
  return kWaveOk;
}

void SimulatedWaveStream::Close() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closing_) Stop(foundation::CurrentClock().PerfCounter());
    closing_ = true;
    wake_.notify_all();
  }
  // Joined with the lock released, since Run needs it to see closing_ and leave.
  if (thread_.joinable()) thread_.join();
  if (parts_.recording) {
    Record(recordPending_);  // what the last completions played
    parts_.recording.reset();  // writes the final header of the recording
  }
}

void SimulatedWaveStream::Record(const std::vector<uint8_t>& played) noexcept {
  parts_.recording->WriteFrames(played.data(), static_cast<uint32_t>(played.size() / format_.BlockAlign));
}

void SimulatedWaveStream::WriteRecording(std::unique_lock<std::mutex>& lock) noexcept {
  // A copy is written unlocked, so that the completions meanwhile keep the room Queue reserved
  // for them; without the memory for it, what was played is written in place, locked.
  try {
    recordWriting_.assign(recordPending_.begin(), recordPending_.end());
  } catch (const std::bad_alloc&) {
    Record(recordPending_);
    recordPending_.clear();
    return;
  }
  // clear keeps the capacity; swapping the two vectors would give away the room reserved for
  // completions to come.
  recordPending_.clear();
  lock.unlock();
  Record(recordWriting_);
  lock.lock();
}

void SimulatedWaveStream::Stop(uint64_t now) noexcept {
  if (running_ && !queue_.Empty()) {
    const uint64_t reached = clock_.FramesAt(now);
    // A head of 480 frames that began at frame 1000 and is stopped at frame 1240 is returned with
    // 240; the headers behind it get 0.
    const uint64_t done = reached > headStart_ ? std::min(reached - headStart_, FramesOf(queue_.Front())) : 0;
    CompleteHead(done);
  }
  while (!queue_.Empty()) CompleteHead(0);
  running_ = false;
  nextFrame_ = clock_.FramesAt(now);
  wake_.notify_all();
}

void SimulatedWaveStream::CompleteHead(uint64_t frames) noexcept {
  WaveHeader& header = queue_.Pop();
  const uint32_t bytes = static_cast<uint32_t>(frames * format_.BlockAlign);
  if (GetDirection() == WaveDirection::Input) {
    if (frames != 0) parts_.source->Render(headStart_, static_cast<uint32_t>(frames), header.Data);
    header.BytesRecorded = bytes;
  } else if (parts_.recording) {
    // The bytes move from the queued count to the pending data, so the sum stays within what Queue
    // reserved.
    recordQueuedBytes_ -= std::min<size_t>(recordQueuedBytes_, header.BufferLength);
    recordPending_.insert(recordPending_.end(), header.Data, header.Data + bytes);
  }
  // The next header begins where this one ended, however late the thread woke.
  nextFrame_ = headStart_ + frames;
  headStart_ = nextFrame_;
  Complete(header);
  // An output that ran dry stops, so that the next Queue places its header at the current time.
  if (GetDirection() == WaveDirection::Output && queue_.Empty()) running_ = false;
}

void SimulatedWaveStream::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closing_) {
    if (!recordPending_.empty()) {
      WriteRecording(lock);
      continue;
    }
    foundation::Clock& clock = foundation::CurrentClock();
    uint64_t deadline = foundation::kNoDeadline;
    if (running_ && !queue_.Empty()) {
      const uint64_t frames = FramesOf(queue_.Front());
      // A head at frame 960 with 480 frames is due at frame 1440. After a late wake, overdue
      // headers complete one after another without waiting.
      deadline = clock_.TicksOfFrame(headStart_ + frames);
      if (clock.PerfCounter() >= deadline) {
        CompleteHead(frames);
        continue;
      }
    }
    clock.WaitStep(lock, wake_, deadline);
  }
}

}  // namespace wave
