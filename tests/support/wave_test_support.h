#pragma once
// Helpers of the wave layer tests: simulated devices declared from JSON text, a recorder of
// the messages a device sends, and a stepper that moves a manual clock from one device
// deadline to the next.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_config.h"
#include "audiodevs/backends/wave/wave_types.h"

namespace wave_test {

// The devices of a JSON array of device declarations; fails the test when it does not parse.
std::vector<wave::SimulatedWaveDeviceConfig> Devices(const std::wstring& json);

// A 16-bit (or other) PCM wave format.
wave::WaveFormat Format(uint16_t channels, uint32_t rate, uint16_t bits = 16, uint16_t tag = wave::kWaveTagPcm);

// Waits (real time, at most 5 s) until a thread waits on the clock with a deadline after the
// clock's present (a device with a header due, a retry) and returns the earliest such
// deadline; kNoDeadline when none came. Deadlines already reached belong to threads about to
// wake and are passed over.
uint64_t WaitForDeadline(const foundation::ManualClock& clock);
// Waits (real time, at most 5 s) until the earliest deadline on the clock is `deadline`.
bool WaitForDeadlineAt(const foundation::ManualClock& clock, uint64_t deadline);

// Collects the messages of one device: pass Callback() and this as the open's callback and
// instance.
class MessageRecorder {
 public:
  struct Message {
    uint32_t message;
    wave::WaveHeader* header;
    uint64_t ticks;         // the clock when it was sent
    uint32_t bytes;         // the header's recorded bytes at that time
    std::vector<uint8_t> data;  // input data messages: the recorded bytes
  };

  static wave::WaveCallback Callback() { return &OnMessage; }
  uintptr_t Instance() { return reinterpret_cast<uintptr_t>(this); }

  std::vector<Message> Messages() const;
  size_t Count(uint32_t message) const;
  // Waits (real time, at most 5 s) until `count` messages of the kind have come.
  bool WaitFor(uint32_t message, size_t count) const;

 private:
  static void OnMessage(wave::WaveHandle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Message> messages_;
};

}  // namespace wave_test
