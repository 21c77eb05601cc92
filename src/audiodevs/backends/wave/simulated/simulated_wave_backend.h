#pragma once
// The simulated wave devices: the declared devices, numbered per direction in declaration
// order, each opened as a SimulatedWaveStream. The failure script of a device counts its calls
// over the backend's whole life (across opens); loop pairs share one WaveLoopFifo per output
// device that some input records. Any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audiodevs/backends/wave/simulated/simulated_wave_config.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_stream.h"
#include "audiodevs/backends/wave/wave_backend.h"

namespace wave {

class SimulatedWaveBackend final : public IWaveBackend {
 public:
  explicit SimulatedWaveBackend(std::vector<SimulatedWaveDeviceConfig> devices);

  uint32_t GetNumDevs(WaveDirection direction) override;
  uint32_t GetDevCaps(WaveDirection direction, uint32_t deviceId, WaveDeviceCaps& caps) override;
  uint32_t Open(WaveDirection direction, uint32_t deviceId, const WaveFormat& format,
                std::unique_ptr<WaveStream>& stream) override;

  // The calls of `call` made on the device of that direction and number so far.
  uint32_t GetCallCount(WaveDirection direction, uint32_t deviceId, WaveCall call) const;
  // How often the device is open now.
  uint32_t GetOpenCount(WaveDirection direction, uint32_t deviceId) const;

 private:
  struct Device {
    SimulatedWaveDeviceConfig config;
    std::shared_ptr<WaveFailureScript> script;
    std::shared_ptr<WaveLoopFifo> loop;  // output: the path to the input that records it
    std::shared_ptr<std::atomic<uint32_t>> open = std::make_shared<std::atomic<uint32_t>>(0);
  };

  // The device of the number (the default one for the mapper); null when there is none.
  const Device* Find(WaveDirection direction, uint32_t deviceId) const;
  const std::vector<Device>& List(WaveDirection direction) const {
    return direction == WaveDirection::Input ? inputs_ : outputs_;
  }

  std::vector<Device> inputs_;
  std::vector<Device> outputs_;
};

}  // namespace wave
