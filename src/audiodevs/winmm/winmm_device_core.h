#pragma once
// What the wave capture and playback devices share: the device state, the ring of headers
// with their buffers, the open device, the data thread and its wake-up, and the steps of Init,
// Stop and Deinit, over the wave calls of one direction. Each device adds its Start and its
// data thread's work. The control thread calls Init, Stop and Deinit; the state is atomic
// because GetState and IsRunning read it without the lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audiodevs/audio_device.h"
#include "foundation/threads/wake_event.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "audiodevs/backends/wave/wave_types.h"

namespace media {

// The wave calls and texts of one direction.
struct WinmmDirection {
  AudioDeviceDirection direction;
  uint32_t (*open)(wave::WaveHandle*, uint32_t, const wave::WaveFormat&, wave::WaveCallback, uintptr_t);
  uint32_t (*close)(wave::WaveHandle);
  uint32_t (*unprepare)(wave::WaveHandle, wave::WaveHeader*);
  uint32_t (*reset)(wave::WaveHandle);
  std::wstring (*errorText)(uint32_t deviceId, uint32_t errorCode);
  uint32_t openMessage;     // the messages that wake the data thread
  uint32_t dataMessage;
  const wchar_t* openError;  // "Init(). waveInOpen Error: "
  const char* threadName;
};

class WinmmDeviceCore {
 protected:
  struct Slot {
    wave::WaveHeader header;
    std::unique_ptr<uint8_t[]> buffer;
    bool queued = false;  // capture: with the driver
  };

  explicit WinmmDeviceCore(const WinmmDirection& direction) noexcept : direction_(direction) {}
  ~WinmmDeviceCore() = default;
  WinmmDeviceCore(const WinmmDeviceCore&) = delete;
  WinmmDeviceCore& operator=(const WinmmDeviceCore&) = delete;

  // Created only. Refuses a format that is not PCM and a period or buffer of 0 frames; makes
  // ceil(buffer / period) headers of a period each (zeroed; `headersFull`: with the period as
  // their length, else free), opens the device named by the settings (the mapper for
  // "Default" and unknown names) and starts the data thread running `dataProc`.
  ErrInfo InitCore(const AudioDeviceInitSettings& settings, const char* method, bool headersFull,
                   std::function<void()> dataProc);
  // Under the lock: Initialized, the device reset (closed when the reset fails), the prepared
  // headers unprepared, the pooled buffer released, the data thread woken.
  void StopCore();
  // Initialized only: Created, the data thread ended, the device closed, the headers freed.
  void DeinitCore();
  // Waits once for the wake-up without the lock (at most `ms` milliseconds when given).
  void WaitForWakeUp(std::unique_lock<std::mutex>& lock, uint64_t ms = 0);
  uint32_t GetBytesPerFrame() const noexcept;
  Slot& SlotAt(size_t index) noexcept { return slots_[index]; }

  const WinmmDirection& direction_;
  std::atomic<AudioDeviceState> state_{AudioDeviceState::Created};
  uint32_t deviceId_ = wave::kWaveMapper;
  wave::WaveFormat waveFormat_;
  wave::WaveHandle handle_ = nullptr;
  std::unique_ptr<Slot[]> slots_;
  size_t slotCount_ = 0;
  uint32_t periodSize_ = 0;
  uint32_t periodBytes_ = 0;
  os::WakeEvent wakeUp_;
  std::mutex mutex_;
  std::thread dataThread_;
  AudioDeviceInitSettings settings_;
  AudioBufferPtr buffer_;

 private:
  static void WaveCallback(wave::WaveHandle handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                           uintptr_t param2);
};

}  // namespace media
