#pragma once
// The device one network audio unit's capture and playback devices share: it opens the unit
// through its controller when the first direction is initialised, starts the unit's RTP stream
// with the first direction started and stops it with the last, closes the unit with the last
// direction deinitialised, and hands every unit packet to the registered directions.
//
// Threads and locks: the directions' Init, Start, Stop and Deinit run under the control lock,
// which also guards the controller; the controller is never called with the unit lock held, as
// its Stop waits for an audio tick that waits for that lock. The unit lock guards everything the
// audio tick (the RTP loop's service thread) reads: the registrations, the unit values and the
// directions' state and buffers. The tick sends the playback slots it was given after it has let
// the unit lock go, so a stopping direction awaits the tick before its buffers go. Take the
// control lock first where both are needed.

#include <cstdint>
#include <memory>
#include <mutex>

#include "audiodevs/audio_device_enums.h"
#include "audiodevs/audio_device_init_settings.h"
#include "audiodevs/units/kestrune_unit.h"
#include "foundation/errors/err_info.h"
#include "foundation/time/perf_counter.h"
#include "units/controllers/device_interface.h"

class IDebugLog;

namespace media {

// A capture or playback device of a unit as the unit device sees it; every call under the
// unit lock.
class IKestruneDirection {
 public:
  virtual ~IKestruneDirection() = default;
  virtual AudioDeviceState GetStateLocked() const = 0;
  // One unit packet: the capture channels to read, or the playback slots to fill.
  virtual void ProcessUnitAudio(Kestrune::ChannelBuffers& channels, uint32_t frames) = 0;
};

class AudioDeviceKestrune final : public IKestruneUnitDevice {
 public:
  // `portSeed` picks where the search for a free control port starts when the settings name none.
  AudioDeviceKestrune(std::shared_ptr<Network::INetManager> jsonLoop, std::shared_ptr<Network::INetManager> rtpLoop,
                      uint16_t (*portSeed)() = &GetPerfCounterSeed16);
  // Unregisters a direction still registered (with its line) and closes the unit.
  ~AudioDeviceKestrune() override;
  AudioDeviceKestrune(const AudioDeviceKestrune&) = delete;
  AudioDeviceKestrune& operator=(const AudioDeviceKestrune&) = delete;

  std::mutex& GetControlLock() { return control_; }
  std::mutex& GetLock() { return lock_; }

  // Under the control lock, for the capture direction or the playback one. Opens the unit if
  // needed and registers the device (Created) for the direction.
  ErrInfo Init(bool capture, const AudioDeviceInitSettingsKestrune& settings, const KestruneUnitDescription& unit,
               IKestruneDirection* device);
  // Under the control lock. Starts the unit's stream unless the other direction runs it; when
  // the settings named no RTP port, receive ports in use are passed over.
  ErrInfo Start(bool capture);
  // Under the control lock. Stops the stream unless the other direction still runs.
  void Stop(bool capture);
  // Under the control lock. Returns once an audio tick in progress has ended: a direction that
  // has left the Started state lets its buffers go after it, as the tick sends the playback
  // slots it was given after it has let the unit lock go.
  void AwaitTick();
  // Under the control lock. Unregisters the direction; closes the unit when the other is gone.
  void Deinit(bool capture);

  // The unit's controller while the unit is open, for a measurement that drives its audio tick;
  // under the control lock.
  Kestrune::IDevice* GetController() const { return controller_.get(); }
  // The callback the unit's stream calls with each packet while the unit is open (else empty),
  // for a test that hands the directions packets of its own; under the control lock.
  Kestrune::DeviceAudioParams::AudioCallback GetAudioCallback() const { return params_.Callback; }

  // Under the unit lock.
  uint32_t GetSampleRate() const { return sampleRate_; }
  uint32_t GetPacketSamples() const { return packetSamples_; }
  uint32_t GetCaptureChannels() const { return captureChannels_; }
  uint32_t GetPlaybackChannels() const { return playbackChannels_; }

  // The stream's sizes in unit packets, from a request in frames: a period of at least 2 and a
  // buffer at least 2 above it.
  static void SizeStream(uint32_t periodFrames, uint32_t bufferFrames, uint32_t packetSamples,
                         Kestrune::DeviceAudioParams& params);
  // The control port a unit is opened from first when the settings name none: 30000 to 37998.
  static uint16_t ChooseLocalPort(uint16_t seed);

 private:
  // Opens the unit, or checks the second direction's name against the open unit.
  ErrInfo InitDevice(const AudioDeviceInitSettingsKestrune& settings, const KestruneUnitDescription& unit);
  void CloseDevice();
  // The controller's data callback, once per unit packet on the RTP loop's service thread.
  void OnUnitAudio(Kestrune::ChannelBuffers& inputs, Kestrune::ChannelBuffers& outputs, uint32_t frames);
  // Under the unit lock.
  IKestruneDirection*& Registered(bool capture) { return capture ? capture_ : playback_; }
  static bool Running(const IKestruneDirection* device);
  void LogError(const wchar_t* text) const;

  const std::shared_ptr<IDebugLog> log_;
  const std::shared_ptr<Network::INetManager> jsonLoop_;
  const std::shared_ptr<Network::INetManager> rtpLoop_;
  uint16_t (*const portSeed_)();

  std::mutex control_;
  std::unique_ptr<Kestrune::IDevice> controller_;  // under control_
  Kestrune::DeviceAudioParams params_;             // under control_
  bool rtpPortChosen_ = false;                     // under control_; the settings named no RTP port

  mutable std::mutex lock_;
  uint32_t sampleRate_ = 0;
  uint32_t packetSamples_ = 0;
  uint32_t playbackChannels_ = 0;
  uint32_t captureChannels_ = 0;
  IKestruneDirection* playback_ = nullptr;
  IKestruneDirection* capture_ = nullptr;
};

}  // namespace media
