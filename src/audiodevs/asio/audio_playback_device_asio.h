#pragma once
// The playback device of an ASIO-style driver: a user of the process-wide ASIO device that
// registers a playback source for its output channel ranges and asks the client's callback for
// each block on the driver's thread. A block shorter than asked for turns the device Draining:
// from then on it gives silence until it is stopped.

#include <cstdint>
#include <utility>

#include "audiodevs/asio/asio_device_core.h"
#include "audiodevs/audio_device.h"

namespace media {

class AudioPlaybackDeviceAsio final : public IAudioPlaybackDevice {
 public:
  AudioPlaybackDeviceAsio();
  // Deinitialises, then gives up its use of the ASIO device.
  ~AudioPlaybackDeviceAsio() override;
  AudioPlaybackDeviceAsio(const AudioPlaybackDeviceAsio&) = delete;
  AudioPlaybackDeviceAsio& operator=(const AudioPlaybackDeviceAsio&) = delete;

  ErrInfo Init(const AudioDeviceInitSettings& settings) override;
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  // Started only.
  bool IsRunning() const override { return core_.GetState() == AudioDeviceState::Started; }
  AudioDeviceState GetState() const override { return core_.GetState(); }
  uint32_t GetPeriodSize() const override { return core_.GetPeriodSize(); }
  uint32_t GetSampleRate() const override { return core_.GetSampleRate(); }
  void SetBufferCallback(BufferCallback callback) override { bufferCallback_ = std::move(callback); }
  void SetDataCallback(DataCallback callback) override { dataCallback_ = std::move(callback); }
  // Ignored.
  void SetDrainedCallback(DrainedCallback) override {}
  void SetStateCallback(AudioDeviceStateCallback) override {}
  uint64_t GetFramesProcessed() const override { return core_.GetPosition(); }

 private:
  // The source: the driver's thread, under the ASIO device's lock.
  uint32_t OnBlock(uint8_t* data, uint32_t bytes);

  BufferCallback bufferCallback_;
  DataCallback dataCallback_;
  AsioDeviceCore core_;
};

}  // namespace media
