/*
 * Streams wave headers to or from one PCM on a worker thread. Callers change the queue and the
 * request flags under mutex_ and write to the eventfd; Run wakes, looks at the flags again and
 * moves the head header on by one Transfer at a time. Reset and Close only ask: the worker itself
 * drops the PCM's frames and returns the headers. The destructor joins the worker before it closes
 * the descriptors it polls.
 */
#include "audiodevs/backends/wave/alsa/alsa_wave_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"

namespace wave {
namespace {

constexpr size_t kMaxPollDescriptors = 8;

}  // namespace

AlsaWaveStream::AlsaWaveStream(WaveDirection direction, const WaveFormat& format, snd_pcm_t* pcm,
                               uint32_t bufferFrames)
    : WaveStream(direction),
      format_(format),
      pcm_(pcm),
      bufferFrames_(bufferFrames),
      paced_(snd_pcm_type(pcm) == SND_PCM_TYPE_NULL) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = os::StartThread(direction == WaveDirection::Input ? "WaveAlsaIn" : "WaveAlsaOut", [this] { Run(); });
}

AlsaWaveStream::~AlsaWaveStream() {
  Close();
  snd_pcm_close(pcm_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void AlsaWaveStream::Wake() noexcept {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  // A full counter already wakes the worker, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

// Input headers just wait for Start, while the first output header sets the stream running. Moving
// transferred_ up to the clock keeps a pause from counting as credit: at 48000 Hz with 48000
// frames written and the next header at 3 s, it becomes 144000, so one buffer may go out at once,
// not two seconds more.
uint32_t AlsaWaveStream::Queue(WaveHeader& header) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return kWaveInvalidHandle;
  try {
    queue_.Push(header);
  } catch (...) {
    return kWaveNoMemory;
  }
  if (GetDirection() == WaveDirection::Output && !running_) {
    running_ = true;
    const uint64_t now = foundation::CurrentClock().PerfCounter();
    if (!paceStarted_) {
      paceStarted_ = true;
      pace_ = foundation::FrameClock(now, format_.SamplesPerSec, 0);
      transferred_ = 0;
    }
    // After running dry the output resumes from the present, as a card does after an underrun.
    transferred_ = std::max(transferred_, pace_.FramesAt(now));
  }
  Wake();
  return kWaveOk;
}

uint32_t AlsaWaveStream::Start() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return kWaveInvalidHandle;
  if (!running_) {
    running_ = true;
    startPending_ = true;
    pace_ = foundation::FrameClock(foundation::CurrentClock().PerfCounter(), format_.SamplesPerSec, 0);
    transferred_ = 0;
    Wake();
  }
  return kWaveOk;
}

// Returns once the worker has completed every queued header. It must not be called from a
// completion callback: that runs on the worker with mutex_ held, the very thread and lock this
// wait needs.
uint32_t AlsaWaveStream::Reset() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closing_) return kWaveInvalidHandle;
  resetPending_ = true;
  Wake();
  resetDone_.wait(lock, [this] { return !resetPending_; });
  return kWaveOk;
}

void AlsaWaveStream::Close() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    Wake();
  }
  if (thread_.joinable()) thread_.join();
}

// Runs on the worker with the lock held. An input head that is partly filled reports the bytes it
// got; the final prepare makes the PCM ready for another start or write.
void AlsaWaveStream::Drop() noexcept {
  snd_pcm_drop(pcm_);
  if (!queue_.Empty()) {
    WaveHeader& head = queue_.Pop();
    if (GetDirection() == WaveDirection::Input) head.BytesRecorded = headOffset_;
    Complete(head);
  }
  while (!queue_.Empty()) Complete(queue_.Pop());
  headOffset_ = 0;
  running_ = false;
  startPending_ = false;
  paceStarted_ = false;
  snd_pcm_prepare(pcm_);
}

uint64_t AlsaWaveStream::PacedFrames(uint64_t now) const noexcept {
  if (!paced_) return UINT64_MAX;
  // An output may run a buffer ahead of the clock, as it would fill a card's buffer.
  const uint64_t due = pace_.FramesAt(now) + (GetDirection() == WaveDirection::Output ? bufferFrames_ : 0);
  return due > transferred_ ? due - transferred_ : 0;
}

void AlsaWaveStream::Wait(std::unique_lock<std::mutex>& lock, bool pcm, int timeoutMs) {
  pollfd fds[kMaxPollDescriptors + 1];
  fds[0] = pollfd{wakeFd_, POLLIN, 0};
  int count = 1;
  if (pcm) {
    const int pcmCount = std::min<int>(snd_pcm_poll_descriptors_count(pcm_), kMaxPollDescriptors);
    if (pcmCount > 0) count += snd_pcm_poll_descriptors(pcm_, fds + 1, static_cast<unsigned>(pcmCount));
  }
  lock.unlock();
  ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
  lock.lock();
  // Draining after relocking loses no request: flags are set and the descriptor written under the
  // same lock, and Run checks the flags next.
  uint64_t drained = 0;
  while (::read(wakeFd_, &drained, sizeof drained) > 0) {
  }
}

void AlsaWaveStream::Transfer(std::unique_lock<std::mutex>& lock) {
  WaveHeader& head = queue_.Front();
  const uint32_t blockAlign = format_.BlockAlign;
  const uint64_t left = (head.BufferLength - headOffset_) / blockAlign;
  // A header completes on the pass after its last frame moved. Bytes short of a whole frame are
  // not transferred: 3842 bytes at BlockAlign 4 give 960 frames and leave 2 bytes over.
  if (left == 0) {
    if (GetDirection() == WaveDirection::Input) head.BytesRecorded = headOffset_;
    queue_.Pop();
    headOffset_ = 0;
    Complete(head);
    if (GetDirection() == WaveDirection::Output && queue_.Empty()) running_ = false;
    return;
  }
  const uint64_t now = foundation::CurrentClock().PerfCounter();
  const uint64_t allowed = std::min(left, PacedFrames(now));
  if (allowed == 0) {
    // Sleep until the whole rest of the header is due.
    const uint64_t ahead = GetDirection() == WaveDirection::Output ? bufferFrames_ : 0;
    const uint64_t target = transferred_ + left;
    // With 4800 buffer frames, 4800 transferred and 480 left, an output is due at frame 480, or 10
    // ms at 48000 Hz. The added millisecond makes up for the truncating division, so poll doesn't
    // return early over and over.
    const uint64_t due = target > ahead ? pace_.TicksOfFrame(target - ahead) : now;
    const uint64_t waitTicks = due > now ? due - now : 0;
    Wait(lock, false, static_cast<int>(std::min<uint64_t>(waitTicks / foundation::kTicksPerMillisecond + 1, 1000)));
    return;
  }
  uint8_t* data = head.Data + headOffset_;
  const snd_pcm_sframes_t moved = GetDirection() == WaveDirection::Input
                                      ? snd_pcm_readi(pcm_, data, allowed)
                                      : snd_pcm_writei(pcm_, data, allowed);
  if (moved == -EAGAIN) {
    Wait(lock, true, -1);
    return;
  }
  if (moved < 0) {
    // Overrun, underrun or suspend: recover and go on; anything else stops the device, as a
    // reset would, so that no header is left behind.
    if (snd_pcm_recover(pcm_, static_cast<int>(moved), 1) < 0) {
      Drop();
      return;
    }
    // After an overrun the PCM is prepared but not running. An output starts again with its next
    // write; an input needs this call.
    if (GetDirection() == WaveDirection::Input) snd_pcm_start(pcm_);
    return;
  }
  headOffset_ += static_cast<uint32_t>(moved) * blockAlign;
  transferred_ += static_cast<uint64_t>(moved);
}

void AlsaWaveStream::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Requests come before transfers, and Drop before the flag is cleared, so a waiting Reset
    // finds its headers returned, even when Close arrives at the same time.
    if (resetPending_ || closing_) {
      Drop();
      resetPending_ = false;
      resetDone_.notify_all();
      if (closing_) break;
      continue;
    }
    if (startPending_) {
      startPending_ = false;
      snd_pcm_start(pcm_);
    }
    if (!running_ || queue_.Empty()) {
      Wait(lock, false, -1);
      continue;
    }
    Transfer(lock);
  }
}

}  // namespace wave
