#pragma once
// A playback device without hardware: it asks its client for one period per tick of a clock of
// its own and discards what it gets, so a client sees the timing of a real device.
//
// Threads as for the emulation capture device: client calls from one thread, ticks and
// callbacks on the clock's thread; Start sets everything before the clock starts, Stop stops
// the clock before it clears the callbacks and the buffer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audiodevs/audio_device.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "net/sync/sync_manager_interface.h"

namespace media {

class AudioPlaybackDeviceEmulation final : public IAudioPlaybackDevice, public Network::ISyncTarget {
 public:
  AudioPlaybackDeviceEmulation();
  ~AudioPlaybackDeviceEmulation() override;
  AudioPlaybackDeviceEmulation(const AudioPlaybackDeviceEmulation&) = delete;
  AudioPlaybackDeviceEmulation& operator=(const AudioPlaybackDeviceEmulation&) = delete;

  ErrInfo Init(const AudioDeviceInitSettings& settings) override;
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsRunning() const override { return clock_->IsRunning(); }
  AudioDeviceState GetState() const override { return state_.load(); }
  uint32_t GetPeriodSize() const override { return period_; }
  uint32_t GetSampleRate() const override { return settings_.Format.GetSampleFreq(); }
  // The buffer callback always gets the same buffer over the scratch period: a client that
  // keeps it must copy it.
  void SetBufferCallback(BufferCallback callback) override { bufferCallback_ = std::move(callback); }
  void SetDataCallback(DataCallback callback) override { dataCallback_ = std::move(callback); }
  // Ignored: nothing drains.
  void SetDrainedCallback(DrainedCallback) override {}
  void SetStateCallback(AudioDeviceStateCallback) override {}
  uint64_t GetFramesProcessed() const override { return position_.load(); }

  // One period asked for and dropped, on the clock's thread.
  void OnSync(Network::ISyncSource* source, int64_t position, uint32_t rate) override;

  Network::ISyncManager& GetSyncManager() { return *clock_; }

 private:
  std::atomic<AudioDeviceState> state_{AudioDeviceState::Created};
  DataCallback dataCallback_;
  BufferCallback bufferCallback_;
  AudioBufferPtr buffer_;
  std::atomic<uint64_t> position_{0};
  AudioDeviceInitSettings settings_;
  std::vector<uint8_t> scratch_;
  std::mutex lock_;
  uint32_t period_ = 0;
  uint32_t bytesPerPeriod_ = 0;
  std::unique_ptr<Network::ISyncManager> clock_;
};

}  // namespace media
