#pragma once
// The capture device of a wave input: a ring of headers, one per period, and one data thread
// that hands each recorded header to the client's callback and queues it again. A failing
// prepare or add puts the device in Recovery: the input is reset, the calls are retried every
// 500 ms and, once the headers are queued again, the input is restarted. The data thread holds
// the device lock except while it waits, so the callbacks run under it.

#include <atomic>
#include <cstdint>

#include "audiodevs/audio_device.h"
#include "audiodevs/winmm/winmm_device_core.h"
#include "foundation/statistics/error_state.h"

namespace media {

class AudioCaptureDeviceWinmm final : public IAudioCaptureDevice, private WinmmDeviceCore {
 public:
  AudioCaptureDeviceWinmm();
  // Deinitialises first.
  ~AudioCaptureDeviceWinmm() override;

  ErrInfo Init(const AudioDeviceInitSettings& settings) override;
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  // Started or Recovery.
  bool IsRunning() const override;
  AudioDeviceState GetState() const override { return state_.load(); }
  uint32_t GetPeriodSize() const override { return periodSize_; }
  uint32_t GetSampleRate() const override { return waveFormat_.SamplesPerSec; }

  void SetBufferCallback(BufferCallback callback) override;
  void SetDataCallback(DataCallback callback) override;
  void SetStateCallback(AudioDeviceStateCallback callback) override;
  // Bytes recorded since Start / bytes per frame; 0 before the first Start.
  uint64_t GetFramesProcessed() const override;

 private:
  void AudioDataProc();
  // Hands every recorded header on, in ring order.
  void Deliver();
  // Prepares and queues the free headers, restarting the input after a recovery; false after a
  // failure (the device is then in Recovery).
  bool QueueHeaders();
  // Records a failed wave call: error state, state callback on the first one, reset, Recovery.
  void Fail(const wchar_t* call, uint32_t result);

  BufferCallback bufferCallback_;
  DataCallback dataCallback_;
  AudioDeviceStateCallback stateCallback_;
  std::atomic<uint64_t> bytesRecorded_{0};
  std::atomic<uint32_t> bytesPerFrame_{0};
  ErrorState errorState_{L"AudioCaptureDeviceWinmm::AudioDataProc"};
  // Ring positions of the data thread, restarted by Start.
  size_t nextToDeliver_ = 0;
  size_t nextToQueue_ = 0;
  bool restartInput_ = false;  // a recovery reset the input; start it once the headers are queued
};

}  // namespace media
