#pragma once
// The playback device of a wave output: a ring of headers, one per period, and one data thread
// that asks the client's callback for each period, writes it to the device and reclaims the
// headers the device has played. A period shorter than asked for starts draining: the headers
// written play out, then the device returns to Initialized and the drained callback runs once.
// The data thread holds the device lock except while it waits, so the callbacks run under it.

#include <atomic>
#include <cstdint>

#include "audiodevs/audio_device.h"
#include "audiodevs/winmm/winmm_device_core.h"

namespace media {

class AudioPlaybackDeviceWinmm final : public IAudioPlaybackDevice, private WinmmDeviceCore {
 public:
  AudioPlaybackDeviceWinmm();
  // Deinitialises first.
  ~AudioPlaybackDeviceWinmm() override;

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
  void AudioDataProc();
  // A header whose length is 0 is free.
  static bool IsFree(const Slot& slot) { return slot.header.BufferLength == 0; }
  // Frees every header the device has played, in ring order.
  void Reclaim();
  // Asks the source for periods and writes them while headers are free.
  void Fill();
  // The bytes the source wrote into the slot's buffer (at most a period).
  uint32_t AskSource(Slot& slot);

  BufferCallback bufferCallback_;
  DataCallback dataCallback_;
  DrainedCallback drainedCallback_;
  std::atomic<uint64_t> framesPlayed_{0};
  // Ring positions of the data thread, restarted by Start.
  size_t nextToReclaim_ = 0;
  size_t nextToFill_ = 0;
};

}  // namespace media
