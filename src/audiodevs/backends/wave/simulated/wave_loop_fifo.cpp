/*
 * Hands audio bytes from one stream to another through a queue under a mutex. Push and Pull each
 * compare the caller's format with that of the last Push, so bytes of one format are not read as
 * another.
 */
#include "audiodevs/backends/wave/simulated/wave_loop_fifo.h"

#include <algorithm>
#include <cstring>

namespace wave {
namespace {

bool SameFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.FormatTag == b.FormatTag && a.Channels == b.Channels && a.SamplesPerSec == b.SamplesPerSec &&
         a.BitsPerSample == b.BitsPerSample;
}

uint8_t SilenceByte(const WaveFormat& format) {
  // 8-bit PCM is unsigned with its midpoint at 0x80; the other formats are silent at zero.
  return format.FormatTag == kWaveTagPcm && format.BitsPerSample == 8 ? 0x80 : 0x00;
}

}  // namespace

void WaveLoopFifo::Push(const WaveFormat& format, const uint8_t* data, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!SameFormat(format, format_)) {
    bytes_.clear();
    format_ = format;
  }
  bytes_.insert(bytes_.end(), data, data + bytes);
  // Whole frames of the newest second stay.
  const size_t limit = size_t{format.AvgBytesPerSec};
  if (bytes_.size() > limit) {
    size_t excess = bytes_.size() - limit;
    // Rounds the excess up to whole frames: with 4-byte frames, 10 bytes too many become 10 + (4 -
    // 2) = 12, so the queue still begins on a frame boundary.
    if (format.BlockAlign != 0) excess += (format.BlockAlign - excess % format.BlockAlign) % format.BlockAlign;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(excess, bytes_.size())));
  }
}

void WaveLoopFifo::Pull(const WaveFormat& format, uint8_t* data, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t taken = 0;
  if (SameFormat(format, format_)) {
    taken = std::min(bytes, bytes_.size());
    std::copy_n(bytes_.begin(), taken, data);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  std::memset(data + taken, SilenceByte(format), bytes - taken);
}

}  // namespace wave
