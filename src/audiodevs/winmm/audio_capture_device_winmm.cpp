#include "audiodevs/winmm/audio_capture_device_winmm.h"

#include <string>
#include <system_error>
#include <utility>

#include "audiodevs/audio_device_ref.h"
#include "audiodevs/winmm/winmm_device_common.h"
#include "audiodevs/winmm/winmm_wave_functions.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/threads/thread_starter.h"
#include "media/audio_sample_traits.h"
#include "platform/wave/wave_api.h"

namespace media {
namespace {

constexpr const char* kInit = "media::AudioCaptureDeviceWinmm::Init";
constexpr const char* kStart = "media::AudioCaptureDeviceWinmm::Start";
constexpr const char* kStop = "media::AudioCaptureDeviceWinmm::Stop";
constexpr const char* kDataProc = "media::AudioCaptureDeviceWinmm::AudioDataProc";
constexpr uint64_t kRecoveryRetryMs = 500;

}  // namespace

AudioCaptureDeviceWinmm::AudioCaptureDeviceWinmm() = default;

AudioCaptureDeviceWinmm::~AudioCaptureDeviceWinmm() { Deinit(); }

void AudioCaptureDeviceWinmm::WaveCallback(wave::WaveHandle, uint32_t message, uintptr_t instance, uintptr_t,
                                           uintptr_t) {
  if (instance != 0 && (message == wave::kWaveInOpenMessage || message == wave::kWaveInDataMessage)) {
    reinterpret_cast<AudioCaptureDeviceWinmm*>(instance)->wakeUp_.Set();
  }
}

bool AudioCaptureDeviceWinmm::IsRunning() const {
  const AudioDeviceState state = state_.load();
  return state == AudioDeviceState::Started || state == AudioDeviceState::Recovery;
}

void AudioCaptureDeviceWinmm::SetBufferCallback(BufferCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  bufferCallback_ = std::move(callback);
}

void AudioCaptureDeviceWinmm::SetDataCallback(DataCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  dataCallback_ = std::move(callback);
}

void AudioCaptureDeviceWinmm::SetStateCallback(AudioDeviceStateCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  stateCallback_ = std::move(callback);
}

uint64_t AudioCaptureDeviceWinmm::GetFramesProcessed() const {
  const uint32_t frameBytes = bytesPerFrame_.load();
  return frameBytes == 0 ? 0 : bytesRecorded_.load() / frameBytes;
}

ErrInfo AudioCaptureDeviceWinmm::Init(const AudioDeviceInitSettings& settings) {
  ErrInfo result = ERR_INFO(kInit);
  if (state_.load() != AudioDeviceState::Created) return result.SetText(kCannotInitText);
  slots_.reset();
  slotCount_ = 0;
  deviceId_ = AudioDeviceRef{settings.Name, AudioDeviceDirection::Capture, AudioDriverType::Platform}.GetWinmmDeviceId();
  uint32_t bufferBytes = 0;
  if (ErrInfo refused = CheckWinmmSettings(settings, kInit, waveFormat_, bufferBytes); !refused.IsOk()) return refused;

  slotCount_ = WinmmHeaderCount(settings);
  slots_ = std::make_unique<Slot[]>(slotCount_);
  for (size_t i = 0; i < slotCount_; ++i) {
    Slot& slot = slots_[i];
    slot.buffer = std::make_unique<uint8_t[]>(bufferBytes);  // zero-filled
    slot.header.Data = slot.buffer.get();
    slot.header.BufferLength = bufferBytes;
    slot.header.User = reinterpret_cast<uintptr_t>(this);
  }
  if (const uint32_t opened =
          wave::WaveInOpen(&handle_, deviceId_, waveFormat_, &WaveCallback, reinterpret_cast<uintptr_t>(this));
      opened != wave::kWaveOk) {
    handle_ = nullptr;
    return result.SetText(L"Init(). waveInOpen Error: " + GetWaveInErrorText(deviceId_, opened));
  }
  settings_ = settings;
  periodSize_ = settings.PeriodSizeSamples;
  state_.store(AudioDeviceState::Initialized);
  try {
    dataThread_ = StartWinmmDataThread("WinmmCapture", settings.Realtime, kDataProc, [this] { AudioDataProc(); });
  } catch (const std::system_error& error) {
    state_.store(AudioDeviceState::Created);
    wave::WaveInClose(handle_);
    handle_ = nullptr;
    return result.SetTextUtf8(std::string("Init(). data thread: ") + error.what());
  }
  return result;
}

ErrInfo AudioCaptureDeviceWinmm::Start() {
  ErrInfo result = ERR_INFO(kStart);
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_.load() != AudioDeviceState::Initialized) return result.SetText(kCannotStartText);
  if (!bufferCallback_ && !dataCallback_) return result.SetText(L"Cannot start: sink callback not set");
  const AudioCodecType type = settings_.Format.GetCodecType();
  if (!IsPcmInterleavedAudioCodecType(type)) return result.SetText(L"Cannot start: wrong audio format");
  bytesPerFrame_.store(settings_.Format.GetNumChans() * GetAudioSampleTraits(type).BytesPerSample);
  if (bufferCallback_) buffer_ = AudioBufferPtr(settings_.Format);
  bytesRecorded_.store(0);

  state_.store(AudioDeviceState::Started);
  for (size_t i = 0; i < slotCount_; ++i) {
    slots_[i].header.ClearFlags(wave::kWaveHeaderDone);
    slots_[i].queued = false;
  }
  nextToDeliver_ = 0;
  nextToQueue_ = 0;
  restartInput_ = false;
  if (const uint32_t started = wave::WaveInStart(handle_); started != wave::kWaveOk) {
    // A device that did not start is not running: it stays ready for the next Start.
    state_.store(AudioDeviceState::Initialized);
    buffer_.reset();
    return result.SetText(L"Start(). waveInStart Error: " + GetWaveInErrorText(deviceId_, started));
  }
  wakeUp_.Set();
  return result;
}

void AudioCaptureDeviceWinmm::Stop() {
  if (!IsRunning()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  state_.store(AudioDeviceState::Initialized);
  if (wave::WaveInReset(handle_) != wave::kWaveOk) {
    // The device cannot be stopped in order: close it all the same, so that it holds no
    // header; the next Start reports the missing device.
    wave::WaveInClose(handle_);
    handle_ = nullptr;
  } else {
    for (size_t i = 0; i < slotCount_; ++i) {
      if (slots_[i].header.IsPrepared()) wave::WaveInUnprepareHeader(handle_, &slots_[i].header);
    }
  }
  buffer_.reset();
  wakeUp_.Set();
  ErrInfo stopped = ERR_INFO(kStop);
  errorState_.SetState(stopped);
}

void AudioCaptureDeviceWinmm::Deinit() {
  if (IsRunning()) Stop();
  if (state_.load() != AudioDeviceState::Initialized) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.store(AudioDeviceState::Created);
    wakeUp_.Set();
  }
  if (dataThread_.joinable()) dataThread_.join();
  if (handle_ != nullptr) {
    wave::WaveInClose(handle_);
    handle_ = nullptr;
  }
  slots_.reset();
  slotCount_ = 0;
}

void AudioCaptureDeviceWinmm::Deliver() {
  while (slots_[nextToDeliver_].header.IsDone()) {
    Slot& slot = slots_[nextToDeliver_];
    const uint32_t recorded = slot.header.BytesRecorded;
    bytesRecorded_.fetch_add(recorded);
    // A header that a reset returned empty carries nothing to hand on.
    if (recorded != 0) {
      if (bufferCallback_ && buffer_) {
        buffer_->SetExternal(slot.header.Data, recorded, recorded);
        bufferCallback_(buffer_);
      } else if (dataCallback_) {
        dataCallback_(slot.header.Data, recorded);
      }
    }
    slot.queued = false;
    slot.header.ClearFlags(wave::kWaveHeaderDone);
    slot.header.BytesRecorded = 0;
    nextToDeliver_ = (nextToDeliver_ + 1) % slotCount_;
  }
}

void AudioCaptureDeviceWinmm::Fail(const wchar_t* call, uint32_t failure) {
  ErrInfo info = ERR_INFO(kDataProc);
  info.SetText(std::wstring(call) + L" Error: " + GetWaveInErrorText(deviceId_, failure));
  const bool wasOk = errorState_.IsOk();
  errorState_.SetState(info);
  if (wasOk && stateCallback_) stateCallback_(AudioDeviceState::Started, info);
  wave::WaveInReset(handle_);
  state_.store(AudioDeviceState::Recovery);
  restartInput_ = true;
}

bool AudioCaptureDeviceWinmm::QueueHeaders() {
  while (!slots_[nextToQueue_].queued) {
    Slot& slot = slots_[nextToQueue_];
    const bool prepare = !slot.header.IsPrepared();
    const uint32_t called = prepare ? wave::WaveInPrepareHeader(handle_, &slot.header)
                                    : wave::WaveInAddBuffer(handle_, &slot.header);
    if (called != wave::kWaveOk) {
      Fail(prepare ? L"waveInPrepareHeader" : L"waveInAddBuffer", called);
      return false;
    }
    ErrInfo info = ERR_INFO(kDataProc);
    const bool wasFailing = !errorState_.IsOk();
    errorState_.SetState(info);
    if (wasFailing && stateCallback_) stateCallback_(AudioDeviceState::Started, info);
    state_.store(AudioDeviceState::Started);
    if (!prepare) {
      slot.queued = true;
      nextToQueue_ = (nextToQueue_ + 1) % slotCount_;
    }
  }
  if (restartInput_) {
    // The reset of the recovery stopped the input; with the headers queued again it records on.
    if (const uint32_t started = wave::WaveInStart(handle_); started != wave::kWaveOk) {
      Fail(L"waveInStart", started);
      return false;
    }
    restartInput_ = false;
  }
  return true;
}

void AudioCaptureDeviceWinmm::AudioDataProc() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const AudioDeviceState state = state_.load();
    const Slot& next = slots_[nextToDeliver_];
    if (state == AudioDeviceState::Initialized ||
        (next.header.IsPrepared() && !next.header.IsDone() && next.queued)) {
      lock.unlock();
      wakeUp_.Wait();
      lock.lock();
    } else if (state == AudioDeviceState::Recovery) {
      lock.unlock();
      wakeUp_.WaitForMs(kRecoveryRetryMs);
      lock.lock();
    }
    if (state_.load() == AudioDeviceState::Created) break;
    if (!IsRunning()) continue;
    Deliver();
    QueueHeaders();
  }
}

}  // namespace media
