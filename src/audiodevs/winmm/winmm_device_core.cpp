/*
 * Runs the life of a wave device for both directions, with the direction's table supplying the
 * wave calls and the derived class the body of the data thread. Wave messages do no work
 * themselves: they set wakeUp_, and the data thread then looks at the headers under mutex_.
 * InitCore takes the device from Created to Initialized, StopCore returns a running one to
 * Initialized, and DeinitCore brings it back to Created and joins the thread.
 */
#include "audiodevs/winmm/winmm_device_core.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "audiodevs/audio_device_ref.h"
#include "audiodevs/winmm/winmm_wave_functions.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/threads/thread_starter.h"
#include "media/audio_sample_traits.h"

namespace media {

// Takes no lock and makes no wave call. Messages can arrive while StopCore holds mutex_ during a
// reset, and a wave function called from a wave callback can deadlock.
void WinmmDeviceCore::WaveCallback(wave::WaveHandle, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
  if (instance == 0) return;
  auto* core = reinterpret_cast<WinmmDeviceCore*>(instance);
  if (message == core->direction_.openMessage || message == core->direction_.dataMessage) core->wakeUp_.Set();
}

ErrInfo WinmmDeviceCore::InitCore(const AudioDeviceInitSettings& settings, const char* method, bool headersFull,
                                  std::function<void()> dataProc) {
  ErrInfo result(method, __FILE__, __LINE__);
  // A second Init needs a Deinit first; in Created no data thread uses the slots, so they can be
  // replaced without the lock.
  if (state_.load() != AudioDeviceState::Created) return result.SetText(kCannotInitText);
  slots_.reset();
  slotCount_ = 0;
  deviceId_ = AudioDeviceRef{settings.Name, direction_.direction, AudioDriverType::Platform}.GetWinmmDeviceId();

  // Settings no wave device can run with are refused here rather than failing later.
  const std::optional<wave::WaveFormat> format = ToWaveFormat(settings.Format);
  if (!format) return result.SetText(L"Cannot init: audio format is not PCM");
  if (settings.PeriodSizeSamples == 0) return result.SetText(L"Cannot init: period size is 0");
  if (settings.BufferSizeSamples == 0) return result.SetText(L"Cannot init: buffer size is 0");
  const uint64_t periodBytes = uint64_t{format->BitsPerSample} * format->Channels * settings.PeriodSizeSamples / 8;
  if (periodBytes > UINT32_MAX) return result.SetText(L"Cannot init: period size too large");
  waveFormat_ = *format;

  // Rounds up, so the headers hold at least the buffer asked for: 1920 frames in periods of 480
  // give 4 headers, 1921 give 5.
  slotCount_ = (settings.BufferSizeSamples - 1) / settings.PeriodSizeSamples + 1;
  slots_ = std::make_unique<Slot[]>(slotCount_);
  for (size_t i = 0; i < slotCount_; ++i) {
    Slot& slot = slots_[i];
    slot.buffer = std::make_unique<uint8_t[]>(periodBytes);  // zero-filled
    // The header only points at the memory; the slot owns it and has to live as long as the device
    // may use the header.
    slot.header.Data = slot.buffer.get();
    slot.header.BufferLength = headersFull ? static_cast<uint32_t>(periodBytes) : 0;
    slot.header.User = reinterpret_cast<uintptr_t>(this);
  }
  if (const uint32_t opened =
          direction_.open(&handle_, deviceId_, waveFormat_, &WaveCallback, reinterpret_cast<uintptr_t>(this));
      opened != wave::kWaveOk) {
    handle_ = nullptr;
    return result.SetText(direction_.openError + direction_.errorText(deviceId_, opened));
  }
  settings_ = settings;
  periodSize_ = settings.PeriodSizeSamples;
  periodBytes_ = static_cast<uint32_t>(periodBytes);
  // Set before the thread starts, because a data thread that finds Created ends at once.
  state_.store(AudioDeviceState::Initialized);

  try {
    if (!settings.Realtime) {
      dataThread_ = os::StartThread(direction_.threadName, std::move(dataProc));
    } else {
      dataThread_ = os::StartThread(direction_.threadName, os::kPriorityTimeCritical,
                                    [method, body = std::move(dataProc)] {
                                      if (const uint32_t refused = os::StartPriorityError()) {
                                        // Dropped unhandled, so it is written to the debug log.
                                        ErrInfo(method, __FILE__, __LINE__)
                                            .SetSystemError(refused, os::kRealtimePriorityErrorText);
                                      }
                                      body();
                                    });
    }
  } catch (const std::system_error& error) {
    // Without a thread the device is of no use, so the open is undone and Init can be called
    // again.
    state_.store(AudioDeviceState::Created);
    direction_.close(handle_);
    handle_ = nullptr;
    return result.SetTextUtf8(std::string("Init(). data thread: ") + error.what());
  }
  return result;
}

void WinmmDeviceCore::StopCore() {
  // Waits for a callback in progress to return. With the state set under the same lock, no further
  // callback begins until the next Start. Calling this from inside a callback would lock the mutex
  // twice.
  std::lock_guard<std::mutex> lock(mutex_);
  state_.store(AudioDeviceState::Initialized);
  // The reset comes before unpreparing, since a header still queued with the device cannot be
  // unprepared.
  if (direction_.reset(handle_) != wave::kWaveOk) {
    // The device cannot be stopped in order: close it all the same, so that it holds no
    // header; the next Start reports the missing device.
    direction_.close(handle_);
    handle_ = nullptr;
  } else {
    for (size_t i = 0; i < slotCount_; ++i) {
      if (slots_[i].header.IsPrepared()) direction_.unprepare(handle_, &slots_[i].header);
    }
  }
  // Released because it still points into a slot's memory.
  buffer_.reset();
  wakeUp_.Set();
}

// The order matters: Created is set and the thread woken, then it is joined, then the device is
// closed, and only then is the headers' memory freed.
void WinmmDeviceCore::DeinitCore() {
  if (state_.load() != AudioDeviceState::Initialized) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.store(AudioDeviceState::Created);
    wakeUp_.Set();
  }
  // Joined outside the lock, which the thread must take again to leave its wait.
  if (dataThread_.joinable()) dataThread_.join();
  // The handle is already null when StopCore had to close the device.
  if (handle_ != nullptr) {
    direction_.close(handle_);
    handle_ = nullptr;
  }
  slots_.reset();
  slotCount_ = 0;
}

// Releases the lock while waiting, so that client calls can get in; the caller must read state_
// again afterwards. An ms of 0 waits without a limit.
void WinmmDeviceCore::WaitForWakeUp(std::unique_lock<std::mutex>& lock, uint64_t ms) {
  lock.unlock();
  if (ms == 0) {
    wakeUp_.Wait();
  } else {
    wakeUp_.WaitForMs(ms);
  }
  lock.lock();
}

// Two channels of 2-byte samples give 4 bytes per frame.
uint32_t WinmmDeviceCore::GetBytesPerFrame() const noexcept {
  return settings_.Format.GetNumChans() * GetAudioSampleTraits(settings_.Format.GetCodecType()).BytesPerSample;
}

}  // namespace media
