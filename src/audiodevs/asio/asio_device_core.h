#pragma once
// What the ASIO capture and playback devices share: the device state, the use of the
// process-wide ASIO device from construction to destruction, the checks and steps of Init,
// Start, Stop and Deinit, and the position counted over the blocks handed over. The direction
// supplies its channel ranges and its registration with the ASIO device. Control thread, except
// the state and position, which the driver's thread reads and counts.

#include <atomic>
#include <cstdint>
#include <functional>

#include "audiodevs/audio_device.h"
#include "audiodevs/asio/audio_device_asio.h"
#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace media {

class AsioDeviceCore {
 public:
  // How a direction hooks into the ASIO device.
  struct Direction {
    const char* initMethod;
    const char* startMethod;
    // Stores the ranges with the ASIO device (input or output ranges).
    void (*setRanges)(IAudioDeviceAsio& device, const std::vector<ChannelRange>& ranges);
    // Registers the device's sink or source; returns the id.
    std::function<int(IAudioDeviceAsio& device)> attach;
    // Removes the registration of that id.
    void (*detach)(IAudioDeviceAsio& device, int id);
  };

  explicit AsioDeviceCore(Direction direction);
  ~AsioDeviceCore();
  AsioDeviceCore(const AsioDeviceCore&) = delete;
  AsioDeviceCore& operator=(const AsioDeviceCore&) = delete;

  // Created only; ASIO settings with a PCM32Float format whose channels the ranges select.
  ErrInfo Init(const AudioDeviceInitSettings& settings);
  // Stops a Started or Draining device; in Initialized gives up the ASIO device's init use.
  void Deinit();
  // Initialized only, with a callback and an interleaved PCM format; on success the device is
  // registered, its position is 0 and, with `makeBuffer`, it has a pooled buffer of its format.
  ErrInfo Start(bool hasCallback, bool makeBuffer);
  // Started or Draining: back to Initialized, the ASIO device's start use given up, the
  // registration removed, the buffer released.
  void Stop();

  AudioDeviceState GetState() const noexcept { return state_.load(); }
  void SetState(AudioDeviceState state) noexcept { state_.store(state); }
  uint32_t GetPeriodSize() const;
  uint32_t GetSampleRate() const;
  uint32_t GetFrameSize() const noexcept { return frameSize_; }
  AudioBufferPtr& GetBuffer() noexcept { return buffer_; }
  uint64_t GetPosition() const noexcept { return position_.load(); }
  void AddFrames(uint64_t frames) noexcept { position_.fetch_add(frames); }

 private:
  Direction direction_;
  std::atomic<AudioDeviceState> state_{AudioDeviceState::Created};
  AudioFormat format_;
  uint32_t frameSize_ = 0;
  AudioBufferPtr buffer_;
  std::atomic<uint64_t> position_{0};
  int registration_ = -1;
};

}  // namespace media
