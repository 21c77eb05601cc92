#pragma once
// The path from a simulated output device to the input device that records it (a loop pair):
// what the output is given to play is appended, the input takes it in order and hears silence when
// nothing waits or the two were opened with different formats. Holds at most one second of
// audio; older audio is dropped. Any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "audiodevs/backends/wave/wave_types.h"

namespace wave {

class WaveLoopFifo {
 public:
  WaveLoopFifo() = default;
  WaveLoopFifo(const WaveLoopFifo&) = delete;
  WaveLoopFifo& operator=(const WaveLoopFifo&) = delete;

  // Appends bytes of `format`; audio of another format is dropped first.
  void Push(const WaveFormat& format, const uint8_t* data, size_t bytes);
  // Fills `bytes` of `format`, silence for what is missing.
  void Pull(const WaveFormat& format, uint8_t* data, size_t bytes);

 private:
  std::mutex mutex_;
  WaveFormat format_;
  std::deque<uint8_t> bytes_;
};

}  // namespace wave
