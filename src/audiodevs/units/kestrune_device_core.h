#pragma once
// What the capture and playback devices of a network audio unit share: the use of the unit
// device taken from the audio system, the requested format and its channel mask, the state and
// the frame position, and the steps of Init, Start, Stop and Deinit with their checks. The
// direction makes and releases its buffers at Start and Stop (under the unit lock) and handles
// the packets. Client thread, except the fields marked for the unit lock, which the audio tick
// reads.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "audiodevs/audio_device.h"
#include "audiodevs/units/audio_device_kestrune.h"
#include "media/audio_codec_type.h"

namespace media {

class IAudioSystemInternal;

class KestruneDeviceCore {
 public:
  // How a direction hooks in; the buffers are made and released under the unit lock.
  class Direction : public IKestruneDirection {
   public:
    virtual void MakeBuffers() = 0;
    virtual void ReleaseBuffers() = 0;
  };

  KestruneDeviceCore(IAudioSystemInternal* owner, bool capture, Direction& direction);
  ~KestruneDeviceCore() = default;
  KestruneDeviceCore(const KestruneDeviceCore&) = delete;
  KestruneDeviceCore& operator=(const KestruneDeviceCore&) = delete;

  ErrInfo Init(const AudioDeviceInitSettings& settings);
  ErrInfo Start();
  void Stop();
  void Deinit();

  // Under the unit lock; Created, 0 and 0 without a unit.
  AudioDeviceState GetState() const;
  uint32_t GetPeriodSize() const;
  uint32_t GetSampleRate() const;
  uint64_t GetFramesProcessed() const;

  // Under the unit lock (the tick and the direction's buffer steps).
  AudioDeviceState GetStateLocked() const { return state_; }
  void SetStateLocked(AudioDeviceState state) { state_ = state; }
  uint32_t GetMask() const { return mask_; }
  uint32_t GetChannels() const { return channels_; }
  uint32_t GetRequestedRate() const { return sampleRate_; }
  AudioCodecType GetCodecType() const { return codecType_; }
  uint32_t GetPacketSamples() const { return unit_ ? unit_->GetPacketSamples() : 0; }
  void AddFrames(uint64_t frames) { position_ += frames; }
  uint64_t GetPositionLocked() const { return position_; }

 private:
  IAudioSystemInternal* const owner_;
  const bool capture_;
  Direction& direction_;
  std::shared_ptr<AudioDeviceKestrune> unit_;
  std::wstring name_;
  uint32_t sampleRate_ = 0;
  AudioCodecType codecType_ = AudioCodecType::Undefined;
  uint32_t channels_ = 0;
  uint32_t mask_ = 0;  // 0: the request does not map onto the unit
  AudioDeviceState state_ = AudioDeviceState::Created;  // under the unit lock once there is one
  uint64_t position_ = 0;                               // under the unit lock
};

// The slots of the device interface that the capture and the playback device fill alike, over
// their core. Each direction deinitialises in its own destructor, while its buffer steps exist.
template <class Interface>
class KestruneDevice : public Interface, protected KestruneDeviceCore::Direction {
 public:
  KestruneDevice(IAudioSystemInternal* owner, bool capture) : core_(owner, capture, *this) {}
  KestruneDevice(const KestruneDevice&) = delete;
  KestruneDevice& operator=(const KestruneDevice&) = delete;

  ErrInfo Init(const AudioDeviceInitSettings& settings) override { return core_.Init(settings); }
  // A client that initialises the device again sets its callbacks again.
  void Deinit() override {
    core_.Deinit();
    bufferCallback_ = nullptr;
    dataCallback_ = nullptr;
  }
  ErrInfo Start() override { return core_.Start(); }
  void Stop() override { core_.Stop(); }
  // Started only: not while a playback device drains.
  bool IsRunning() const override { return core_.GetState() == AudioDeviceState::Started; }
  AudioDeviceState GetState() const override { return core_.GetState(); }
  uint32_t GetPeriodSize() const override { return core_.GetPeriodSize(); }
  uint32_t GetSampleRate() const override { return core_.GetSampleRate(); }
  // With both set, only the buffer callback is called.
  void SetBufferCallback(typename Interface::BufferCallback callback) override {
    bufferCallback_ = std::move(callback);
  }
  void SetDataCallback(typename Interface::DataCallback callback) override { dataCallback_ = std::move(callback); }
  // Ignored.
  void SetStateCallback(AudioDeviceStateCallback) override {}
  uint64_t GetFramesProcessed() const override { return core_.GetFramesProcessed(); }

 protected:
  // Whether a client would take the next packet, under the unit lock.
  bool HasCallback() const { return bufferCallback_ || dataCallback_; }
  AudioDeviceState GetStateLocked() const override { return core_.GetStateLocked(); }
  // Deinitialises unless Created; for the directions' destructors.
  void DeinitIfOpen() {
    if (core_.GetState() != AudioDeviceState::Created) core_.Deinit();
  }

  typename Interface::BufferCallback bufferCallback_;
  typename Interface::DataCallback dataCallback_;
  KestruneDeviceCore core_;
};

}  // namespace media
