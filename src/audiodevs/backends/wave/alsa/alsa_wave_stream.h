#pragma once
// An open ALSA wave device: one worker thread moves each queued header through
// snd_pcm_readi or snd_pcm_writei (non-blocking, waiting in poll on the PCM and on a wake-up
// descriptor) and completes it when it is full (input) or written (output); reset is
// snd_pcm_drop, done by the worker. ALSA's "null" PCM has no clock of its own: it is paced at
// its nominal rate so that it behaves like a device. Completion callbacks run on the worker
// with the stream's lock held.

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/time/frame_clock.h"
#include "audiodevs/backends/wave/header_queue.h"
#include "audiodevs/backends/wave/wave_stream.h"

namespace wave {

class AlsaWaveStream final : public WaveStream {
 public:
  // Takes the configured PCM, opened non-blocking, and closes it at the end.
  AlsaWaveStream(WaveDirection direction, const WaveFormat& format, snd_pcm_t* pcm, uint32_t bufferFrames);
  ~AlsaWaveStream() override;

  uint32_t Queue(WaveHeader& header) noexcept override;
  uint32_t Start() noexcept override;
  uint32_t Reset() noexcept override;
  void Close() noexcept override;

 private:
  void Run();
  void Wake() noexcept;
  // Waits in poll without the lock: on the wake-up and, with `pcm`, on the PCM; at most
  // `timeoutMs` (-1: no limit).
  void Wait(std::unique_lock<std::mutex>& lock, bool pcm, int timeoutMs);
  // One non-blocking transfer into or out of the head header.
  void Transfer(std::unique_lock<std::mutex>& lock);
  // Drops what the PCM holds and returns every header done.
  void Drop() noexcept;
  // Frames the pacing of a clockless PCM allows now; UINT64_MAX when not paced.
  uint64_t PacedFrames(uint64_t now) const noexcept;

  const WaveFormat format_;
  snd_pcm_t* const pcm_;
  const uint32_t bufferFrames_;
  const bool paced_;
  int wakeFd_ = -1;

  std::mutex mutex_;
  std::condition_variable resetDone_;
  HeaderQueue queue_;
  uint32_t headOffset_ = 0;   // bytes of the head header already moved
  bool running_ = false;      // input: started; output: a header is being written
  bool startPending_ = false;  // input: snd_pcm_start to be called by the worker
  bool resetPending_ = false;
  bool closing_ = false;
  foundation::FrameClock pace_;  // clockless PCMs: frames due since the start
  bool paceStarted_ = false;     // output: the pace runs from the first write after a drop
  uint64_t transferred_ = 0;     // frames moved since the start
  std::thread thread_;
};

}  // namespace wave
