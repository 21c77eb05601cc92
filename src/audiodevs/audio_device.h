#pragma once
// The interfaces every audio device kind implements. A capture device hands each recorded
// period to a callback on its own data thread (or the driver's thread); a playback device asks
// a callback for the next period there. Callbacks are set before Start, run under the device's
// lock, and must not call Start, Stop or Deinit of the same device.
//
// Life cycle, enforced by each kind itself: Created -Init-> Initialized -Start-> Started;
// Stop returns a running device to Initialized, Deinit (after stopping) to Created. A wrong
// state fails with kCannotInitText or kCannotStartText and leaves the state as it was.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "audiodevs/audio_device_enums.h"
#include "audiodevs/audio_device_init_settings.h"
#include "foundation/errors/err_info.h"

namespace media {

class AudioBufferPtr;  // a pooled audio buffer handle of the media library

inline constexpr const wchar_t* kCannotInitText = L"Cannot init: state is not Created";
inline constexpr const wchar_t* kCannotStartText = L"Cannot start: not initialized";

// Told when a device's health changes (Started <-> Recovery and the like).
using AudioDeviceStateCallback = std::function<void(AudioDeviceState state, const ErrInfo& error)>;

class IAudioDevice {
 public:
  virtual ~IAudioDevice() = default;

  // Opens the device with the settings (Created only); a failure to open leaves it Created.
  virtual ErrInfo Init(const AudioDeviceInitSettings& settings) = 0;
  // Stops a running device, then closes it, ends its data thread and frees its buffers.
  virtual void Deinit() = 0;
  // Lets audio flow (Initialized only); fails without a callback or with an unusable format.
  virtual ErrInfo Start() = 0;
  // Stops the flow; nothing when not running.
  virtual void Stop() = 0;
  // True while audio flows; each kind says whether Draining or Recovery count.
  virtual bool IsRunning() const = 0;
  virtual AudioDeviceState GetState() const = 0;
  // Frames per period.
  virtual uint32_t GetPeriodSize() const = 0;
  // The rate in Hz the device was opened with.
  virtual uint32_t GetSampleRate() const = 0;
};

class IAudioCaptureDevice : public IAudioDevice {
 public:
  // Each period as a pooled buffer in the device's format pointing at the recorded bytes
  // (no copy); valid during the call.
  using BufferCallback = std::function<void(const AudioBufferPtr& buffer)>;
  // Each period as raw interleaved bytes in the device's format; valid during the call.
  using DataCallback = std::function<void(const uint8_t* data, size_t bytes)>;

  // Setting a callback replaces the previous one.
  virtual void SetBufferCallback(BufferCallback callback) = 0;
  virtual void SetDataCallback(DataCallback callback) = 0;
  virtual void SetStateCallback(AudioDeviceStateCallback callback) = 0;
  // Frames delivered since the last Start.
  virtual uint64_t GetFramesProcessed() const = 0;
};

class IAudioPlaybackDevice : public IAudioDevice {
 public:
  // The buffer points at the next period's memory; the callback fills it and sets its data
  // size, which the device takes as the bytes delivered.
  using BufferCallback = std::function<void(const AudioBufferPtr& buffer)>;
  // Writes at most `bytes` of interleaved audio and returns how many it wrote; fewer than a
  // period starts draining.
  using DataCallback = std::function<size_t(uint8_t* data, size_t bytes)>;
  // Called once when a drain has played out.
  using DrainedCallback = std::function<void()>;

  // Setting a callback replaces the previous one.
  virtual void SetBufferCallback(BufferCallback callback) = 0;
  virtual void SetDataCallback(DataCallback callback) = 0;
  virtual void SetDrainedCallback(DrainedCallback callback) = 0;
  // Accepted, never called: playback devices report no health changes.
  virtual void SetStateCallback(AudioDeviceStateCallback callback) = 0;
  // Frames played since the last Start.
  virtual uint64_t GetFramesProcessed() const = 0;
};

}  // namespace media
