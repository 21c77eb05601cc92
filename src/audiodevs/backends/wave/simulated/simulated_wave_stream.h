#pragma once
// An open simulated wave device: a sample clock on the injectable clock (origin at the open,
// the declared rate skewed by the declared ppm) and one thread that completes the queued
// headers as the clock passes their ends. Headers queued back to back lie back to back on the
// clock; a header queued while the queue was empty starts at the current frame, so an input
// that ran dry has lost the frames in between (and an output has played a gap). Input headers
// are filled from the signal source at completion; output headers go to the input of a loop pair
// as they are queued, and as they complete to the recording file, which the stream's thread
// writes with its lock released, so that a caller queueing the next header never waits on the
// disk. Completion callbacks run on the stream's thread (or the resetting thread) with the
// stream's lock held.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/time/frame_clock.h"
#include "platform/simulation/call_failure_script.h"
#include "audiodevs/backends/wave/header_queue.h"
#include "audiodevs/backends/wave/simulated/wave_loop_fifo.h"
#include "audiodevs/backends/wave/simulated/wave_signal_source.h"
#include "audiodevs/backends/wave/wave_stream.h"

namespace RIFF {
class WaveFileWriterPcm;
}

namespace wave {

using WaveFailureScript = platform::CallFailureScript<WaveCall, uint32_t>;

class SimulatedWaveStream final : public WaveStream {
 public:
  struct Parts {
    std::shared_ptr<WaveFailureScript> script;
    std::unique_ptr<WaveSignalSource> source;            // input
    std::unique_ptr<RIFF::WaveFileWriterPcm> recording;  // output, optional
    std::shared_ptr<WaveLoopFifo> loop;                  // output, optional: feeds a loop pair as queued
    std::shared_ptr<std::atomic<uint32_t>> openCount;    // the device's open streams, this one counted
  };

  SimulatedWaveStream(WaveDirection direction, const WaveFormat& format, int32_t skewPpm, Parts parts);
  ~SimulatedWaveStream() override;

  uint32_t InjectedResult(WaveCall call) noexcept override;
  uint32_t Queue(WaveHeader& header) noexcept override;
  uint32_t Start() noexcept override;
  uint32_t Reset() noexcept override;
  void Close() noexcept override;

 private:
  void Run();
  uint64_t FramesOf(const WaveHeader& header) const noexcept { return header.BufferLength / format_.BlockAlign; }
  // The head header starts at the next frame or now, whichever is later.
  void PlaceHead(uint64_t now) noexcept;
  // Completes the head header with `frames` of its frames (input: recorded; output: played).
  void CompleteHead(uint64_t frames) noexcept;
  // Returns every queued header done (the head with what lies before `now`) and stops.
  void Stop(uint64_t now) noexcept;
  // Writes what the output played since the last write to the recording, the lock released
  // meanwhile.
  void WriteRecording(std::unique_lock<std::mutex>& lock) noexcept;
  void Record(const std::vector<uint8_t>& played) noexcept;

  const WaveFormat format_;
  const foundation::FrameClock clock_;
  Parts parts_;

  std::mutex mutex_;
  std::condition_variable wake_;
  HeaderQueue queue_;
  bool running_ = false;    // input: started; output: a header is being played
  bool closing_ = false;
  uint64_t nextFrame_ = 0;  // where the next header begins when the queue does not run dry
  uint64_t headStart_ = 0;  // where the head header begins (while running)
  // What the output played and the recording has yet to get. Queue reserves room for every
  // queued header, so that a completion never allocates.
  std::vector<uint8_t> recordPending_;
  size_t recordQueuedBytes_ = 0;        // bytes of the queued output headers
  std::vector<uint8_t> recordWriting_;  // the stream's thread's copy, written unlocked
  std::thread thread_;
};

}  // namespace wave
