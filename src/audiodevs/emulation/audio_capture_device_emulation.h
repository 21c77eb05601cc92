#pragma once
// A capture device without hardware: a sine tone (the settings' tone, or the audio system's
// default one) delivered one period per tick of a clock of its own, so a client sees the timing
// of a real device. The tone generator lives as long as the device, so the tone runs on across
// Stop/Start and Deinit/Init at the same quarter length.
//
// Threads: the client calls from one thread; ticks, the tone and the callbacks run on the
// clock's thread. Start sets everything before the clock starts and Stop stops the clock before
// it clears the callbacks, so the tick reads them without a lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audiodevs/audio_device.h"
#include "media/dsp/audio_sin_gen.h"
#include "net/sync/sync_manager_interface.h"

namespace media {

class IAudioSystemInternal;

class AudioCaptureDeviceEmulation final : public IAudioCaptureDevice, public Network::ISyncTarget {
 public:
  // `owner` gives the default tone for settings of another kind; it outlives the device.
  explicit AudioCaptureDeviceEmulation(IAudioSystemInternal* owner);
  ~AudioCaptureDeviceEmulation() override;
  AudioCaptureDeviceEmulation(const AudioCaptureDeviceEmulation&) = delete;
  AudioCaptureDeviceEmulation& operator=(const AudioCaptureDeviceEmulation&) = delete;

  ErrInfo Init(const AudioDeviceInitSettings& settings) override;
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  // The clock runs.
  bool IsRunning() const override { return clock_->IsRunning(); }
  AudioDeviceState GetState() const override { return state_.load(); }
  uint32_t GetPeriodSize() const override { return period_; }
  uint32_t GetSampleRate() const override { return settings_.Format.GetSampleFreq(); }
  void SetBufferCallback(BufferCallback callback) override { bufferCallback_ = std::move(callback); }
  void SetDataCallback(DataCallback callback) override { dataCallback_ = std::move(callback); }
  // Ignored: the device has no health to report.
  void SetStateCallback(AudioDeviceStateCallback) override {}
  uint64_t GetFramesProcessed() const override { return position_.load(); }

  // One period of the tone, on the clock's thread.
  void OnSync(Network::ISyncSource* source, int64_t position, uint32_t rate) override;

  // The device's clock, for an owner (or a test) that drives it.
  Network::ISyncManager& GetSyncManager() { return *clock_; }

 private:
  void FillTone(void* data);

  std::atomic<AudioDeviceState> state_{AudioDeviceState::Created};
  IAudioSystemInternal* const owner_;
  DataCallback dataCallback_;
  BufferCallback bufferCallback_;
  AUDIO_SIN_GEN generator_;
  std::atomic<uint64_t> position_{0};
  AudioDeviceInitSettingsEmulation settings_;
  std::mutex lock_;  // the state changes of Start, Stop and Deinit
  uint32_t period_ = 0;
  uint32_t bytesPerPeriod_ = 0;
  uint32_t bits_ = 0;
  bool isFloat_ = false;
  std::unique_ptr<Network::ISyncManager> clock_;
  std::vector<uint8_t> block_;
};

}  // namespace media
