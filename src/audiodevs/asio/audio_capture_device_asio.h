#pragma once
// The capture device of an ASIO-style driver: a user of the process-wide ASIO device that
// registers a capture sink for its input channel ranges and hands each block to the client's
// callback on the driver's thread (a pooled buffer over the block, or the raw bytes).

#include <cstdint>
#include <utility>

#include "audiodevs/asio/asio_device_core.h"
#include "audiodevs/audio_device.h"

namespace media {

class AudioCaptureDeviceAsio final : public IAudioCaptureDevice {
 public:
  AudioCaptureDeviceAsio();
  // Deinitialises, then gives up its use of the ASIO device.
  ~AudioCaptureDeviceAsio() override;
  AudioCaptureDeviceAsio(const AudioCaptureDeviceAsio&) = delete;
  AudioCaptureDeviceAsio& operator=(const AudioCaptureDeviceAsio&) = delete;

  ErrInfo Init(const AudioDeviceInitSettings& settings) override;
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  // Started or Draining.
  bool IsRunning() const override;
  AudioDeviceState GetState() const override { return core_.GetState(); }
  uint32_t GetPeriodSize() const override { return core_.GetPeriodSize(); }
  uint32_t GetSampleRate() const override { return core_.GetSampleRate(); }
  void SetBufferCallback(BufferCallback callback) override { bufferCallback_ = std::move(callback); }
  void SetDataCallback(DataCallback callback) override { dataCallback_ = std::move(callback); }
  // Ignored.
  void SetStateCallback(AudioDeviceStateCallback) override {}
  uint64_t GetFramesProcessed() const override { return core_.GetPosition(); }

 private:
  // The sink: the driver's thread, under the ASIO device's lock.
  void OnBlock(const uint8_t* data, uint32_t bytes);

  BufferCallback bufferCallback_;
  DataCallback dataCallback_;
  AsioDeviceCore core_;
};

}  // namespace media
