#pragma once
// The signal a simulated input device records: frames rendered by their position on the
// device's sample clock, so what a header holds depends only on where it lies in time (frames
// the device dropped while nothing was queued are skipped, as on a real input). Used by the
// device's own thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "audiodevs/backends/wave/simulated/simulated_wave_config.h"
#include "audiodevs/backends/wave/simulated/wave_loop_fifo.h"
#include "audiodevs/backends/wave/wave_types.h"

namespace wave {

class WaveSignalSource {
 public:
  virtual ~WaveSignalSource() = default;
  // Writes frames first .. first + frames - 1 in the device's format.
  virtual void Render(uint64_t first, uint32_t frames, uint8_t* out) = 0;
};

// The source a device declaration asks for, in `format`. Null (with kWaveError) when a WAVE
// source cannot be read; a loop source records from `loop`.
std::unique_ptr<WaveSignalSource> MakeWaveSignalSource(const SimulatedWaveSource& config, const WaveFormat& format,
                                                       std::shared_ptr<WaveLoopFifo> loop);

}  // namespace wave
