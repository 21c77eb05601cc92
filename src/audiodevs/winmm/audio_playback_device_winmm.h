#pragma once
// The playback device of a wave output: a ring of headers, one per period, and one data thread
// that asks the client's callback for each period, writes it to the device and reclaims the
// headers the device has played. A period shorter than asked for starts draining: the headers
// written play out, then the device returns to Initialized and the drained callback runs once.
// The data thread holds the device lock except while it waits, so the callbacks run under it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "audiodevs/audio_device.h"
#include "foundation/threads/wake_event.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "platform/wave/wave_types.h"

namespace media {

class AudioPlaybackDeviceWinmm final : public IAudioPlaybackDevice {
 public:
  AudioPlaybackDeviceWinmm();
  // Deinitialises first.
  ~AudioPlaybackDeviceWinmm() override;
  AudioPlaybackDeviceWinmm(const AudioPlaybackDeviceWinmm&) = delete;
  AudioPlaybackDeviceWinmm& operator=(const AudioPlaybackDeviceWinmm&) = delete;

  ErrInfo Init(const AudioDeviceInitSettings& settings) override;
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  // Started or Draining.
  bool IsRunning() const override;
  AudioDeviceState GetState() const override { return state_.load(); }
  uint32_t GetPeriodSize() const override { return periodSize_; }
  uint32_t GetSampleRate() const override { return waveFormat_.SamplesPerSec; }

  void SetBufferCallback(BufferCallback callback) override;
  void SetDataCallback(DataCallback callback) override;
  void SetDrainedCallback(DrainedCallback callback) override;
  // Accepted and never called.
  void SetStateCallback(AudioDeviceStateCallback) override {}
  // Frames played since Start, counted in whole periods.
  uint64_t GetFramesProcessed() const override { return framesPlayed_.load(); }

 private:
  struct Slot {
    wave::WaveHeader header;  // BufferLength 0: free
    std::unique_ptr<uint8_t[]> buffer;
  };

  static void WaveCallback(wave::WaveHandle handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                           uintptr_t param2);
  void AudioDataProc();
  static bool IsFree(const Slot& slot) { return slot.header.BufferLength == 0; }
  // Frees every header the device has played, in ring order.
  void Reclaim();
  // Asks the source for periods and writes them while headers are free.
  void Fill();
  // The bytes the source wrote into the slot's buffer (at most a period).
  uint32_t AskSource(Slot& slot);

  std::atomic<AudioDeviceState> state_{AudioDeviceState::Created};
  uint32_t deviceId_ = wave::kWaveMapper;
  wave::WaveFormat waveFormat_;
  wave::WaveHandle handle_ = nullptr;
  std::unique_ptr<Slot[]> slots_;
  size_t slotCount_ = 0;
  os::WakeEvent wakeUp_;
  std::mutex mutex_;
  std::thread dataThread_;
  uint32_t periodSize_ = 0;
  uint32_t periodBytes_ = 0;
  BufferCallback bufferCallback_;
  DataCallback dataCallback_;
  DrainedCallback drainedCallback_;
  AudioDeviceInitSettings settings_;
  std::atomic<uint64_t> framesPlayed_{0};
  AudioBufferPtr buffer_;
  // Ring positions of the data thread, restarted by Start.
  size_t nextToReclaim_ = 0;
  size_t nextToFill_ = 0;
};

}  // namespace media
