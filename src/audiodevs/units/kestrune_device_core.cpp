/*
 * Carries the state and life cycle that the capture and playback devices of a unit have in common,
 * leaving buffers and packets to the Direction object. Init obtains a use of the shared unit
 * device by name and registers with it, Start and Stop move between Initialized and Started, and
 * Deinit unregisters and gives the use back. Calls that change state take the unit's control lock
 * first and its unit lock inside it, and the packet path reads the same fields under the unit
 * lock.
 */
#include "audiodevs/units/kestrune_device_core.h"

#include <mutex>

#include "audiodevs/system/audio_system_interface.h"
#include "audiodevs/units/unit_channel_mask.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"

namespace media {

KestruneDeviceCore::KestruneDeviceCore(IAudioSystemInternal* owner, bool capture, Direction& direction)
    : owner_(owner), capture_(capture), direction_(direction) {}

ErrInfo KestruneDeviceCore::Init(const AudioDeviceInitSettings& settings) {
  ErrInfo result = capture_ ? ERR_INFO("media::AudioCaptureDeviceKestrune::Init")
                            : ERR_INFO("media::AudioPlaybackDeviceKestrune::Init");
  const AudioDeviceInitSettingsKestrune* unitSettings = settings.AsKestrune();
  if (unitSettings == nullptr) {
    return result.SetTextCStr(L"Invalid init settings struct, must be AudioDeviceInitSettingsKestrune");
  }
  std::shared_ptr<IKestruneUnitDevice> device;
  std::shared_ptr<const KestruneUnitDescription> info;
  owner_->GetKestruneDevice(settings.Name, device, info);
  std::shared_ptr<AudioDeviceKestrune> unit = std::dynamic_pointer_cast<AudioDeviceKestrune>(device);
  if (unit == nullptr || info == nullptr) {
    // A device of another type was still handed out under this name, so its use has to be given
    // back before failing.
    if (device != nullptr) owner_->ReleaseKestruneDevice(settings.Name);
    return result.SetText(L"Invalid Kestrune device Name: " + settings.Name + L" (cannot find device info)");
  }
  ErrInfo step = result;
  {
    std::lock_guard<std::mutex> control(unit->GetControlLock());
    if (capture_ ? info->Inputs == 0 : info->Outputs == 0) {
      step.SetTextCStr(capture_ ? L"This Kestrune device cannot record" : L"This Kestrune device cannot play");
    } else if (unit_ != nullptr) {
      // This core already holds a unit; failing here gives back only the use just taken, not the
      // earlier one.
      step.SetTextCStr(L"Kestrune device already initialized");
    } else {
      step = unit->Init(capture_, *unitSettings, *info, &direction_);
    }
    // The fields are set in one go under the unit lock, because the stream may already be running
    // for the other direction. The rate and the mask are only stored here: a mismatch does not
    // fail Init but is reported by Start.
    if (step.IsOk()) {
      std::lock_guard<std::mutex> lock(unit->GetLock());
      name_ = settings.Name;
      sampleRate_ = settings.Format.GetSampleFreq();
      codecType_ = settings.Format.GetCodecType();
      channels_ = settings.Format.GetNumChans();
      mask_ = BuildUnitChannelMask(channels_, capture_ ? unit->GetCaptureChannels() : unit->GetPlaybackChannels(),
                                   unitSettings->ChannelRanges);
      state_ = AudioDeviceState::Initialized;
      unit_ = unit;
    }
  }
  // The use is given back outside the unit's locks: it may be the last one.
  if (!step.IsOk()) owner_->ReleaseKestruneDevice(settings.Name);
  return step;
}

ErrInfo KestruneDeviceCore::Start() {
  ErrInfo result = capture_ ? ERR_INFO("media::AudioCaptureDeviceKestrune::Start")
                            : ERR_INFO("media::AudioPlaybackDeviceKestrune::Start");
  const wchar_t* notInitialized =
      capture_ ? L"Kestrune capture device not initialized" : L"Kestrune playback device not initialized";
  // Without a unit there is no lock to take, so this test has to come before the state check.
  if (unit_ == nullptr) return result.SetTextCStr(notInitialized);
  std::lock_guard<std::mutex> control(unit_->GetControlLock());
  {
    std::lock_guard<std::mutex> lock(unit_->GetLock());
    if (state_ != AudioDeviceState::Initialized) return result.SetTextCStr(notInitialized);
    if (unit_->GetSampleRate() != sampleRate_) {
      return result.SetTextCStr(L"Kestrune device does not support requested sample frequency");
    }
    if (mask_ == 0) {
      return result.SetTextCStr(capture_ ? L"Number of channels mismatch for capture on Kestrune device"
                                         : L"Number of channels mismatch for playback on Kestrune device");
    }
  }
  // Called without the unit lock, which the unit's Start takes itself. Packets that arrive before
  // the state changes below are ignored, as the direction is not Started yet.
  ErrInfo started = unit_->Start(capture_);
  if (!started.IsOk()) return started;
  std::lock_guard<std::mutex> lock(unit_->GetLock());
  // Buffers, position and state change under one hold of the lock, so that a tick that sees
  // Started also finds the buffers made.
  direction_.MakeBuffers();
  position_ = 0;
  state_ = AudioDeviceState::Started;
  return result;
}

void KestruneDeviceCore::Stop() {
  if (unit_ == nullptr) {
    LogWriteCStr(GetEnvironmentDebugLog(), 0,
                 capture_ ? L"Kestrune capture device not initialized" : L"Kestrune playback device not initialized");
    return;
  }
  std::lock_guard<std::mutex> control(unit_->GetControlLock());
  // The stream stops (unless the other direction runs) while this direction still takes its
  // packets; then the direction stops taking them, and lets its buffers go once no tick still
  // sends what it was given from them.
  unit_->Stop(capture_);
  {
    std::lock_guard<std::mutex> lock(unit_->GetLock());
    state_ = AudioDeviceState::Initialized;
  }
  // Waits without the unit lock, since the tick being awaited may itself need that lock to finish.
  unit_->AwaitTick();
  std::lock_guard<std::mutex> lock(unit_->GetLock());
  direction_.ReleaseBuffers();
}

void KestruneDeviceCore::Deinit() {
  if (unit_ == nullptr) {
    LogWriteCStr(GetEnvironmentDebugLog(), 0, L"Kestrune device not initialized");
    return;
  }
  // Stop takes the control lock itself, so it has to run before that lock is taken below. It also
  // brings the state back to Initialized, without which the unit would refuse to unregister this
  // direction.
  AudioDeviceState state = GetState();
  if (state == AudioDeviceState::Started || state == AudioDeviceState::Draining) Stop();
  {
    std::lock_guard<std::mutex> control(unit_->GetControlLock());
    unit_->Deinit(capture_);
    std::lock_guard<std::mutex> lock(unit_->GetLock());
    // Set only after the unit's Deinit, which checks for Initialized.
    state_ = AudioDeviceState::Created;
  }
  // Kept in a local, because the member is cleared before the release at the end needs the name.
  const std::wstring name = std::move(name_);
  name_.clear();
  sampleRate_ = 0;
  codecType_ = AudioCodecType::Undefined;
  channels_ = 0;
  mask_ = 0;
  position_ = 0;
  // The unit device may go with the last use: nothing of it is held when the use is given back.
  unit_.reset();
  owner_->ReleaseKestruneDevice(name);
}

// Before Init and after Deinit there is no unit and so no lock to read under; the answer is then
// fixed. The getters below follow the same pattern with 0.
AudioDeviceState KestruneDeviceCore::GetState() const {
  if (unit_ == nullptr) return AudioDeviceState::Created;
  std::lock_guard<std::mutex> lock(unit_->GetLock());
  return state_;
}

// The period is one unit packet, whatever period the settings asked for.
uint32_t KestruneDeviceCore::GetPeriodSize() const {
  if (unit_ == nullptr) return 0;
  std::lock_guard<std::mutex> lock(unit_->GetLock());
  return unit_->GetPacketSamples();
}

// The rate of the open unit, not the requested one; Start demands that the two are equal.
uint32_t KestruneDeviceCore::GetSampleRate() const {
  if (unit_ == nullptr) return 0;
  std::lock_guard<std::mutex> lock(unit_->GetLock());
  return unit_->GetSampleRate();
}

// Stop leaves the position as it is, so the count of the last run can be read until the next Start
// or Deinit sets it to 0.
uint64_t KestruneDeviceCore::GetFramesProcessed() const {
  if (unit_ == nullptr) return 0;
  std::lock_guard<std::mutex> lock(unit_->GetLock());
  return position_;
}

}  // namespace media
