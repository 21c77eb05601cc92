/*
 * Records from a wave input through a ring of headers that two positions follow: one hands
 * recorded headers to the client, the other gives freed headers back to the device. Init opens the
 * device and starts the data thread, which idles until Start has cleared the ring, started the
 * input and set the wake-up. From then on each wake-up delivers first and queues second, so a
 * header's bytes are handed on before the device may overwrite them. The client's calls and the
 * data thread meet in state_, changed under the device lock once the thread runs.
 */
#include "audiodevs/winmm/audio_capture_device_winmm.h"

#include <string>
#include <utility>

#include "audiodevs/winmm/winmm_wave_functions.h"
#include "audiodevs/backends/wave/wave_api.h"

namespace media {
namespace {

constexpr const char* kWinmmCaptureInit = "media::AudioCaptureDeviceWinmm::Init";
constexpr const char* kWinmmCaptureStart = "media::AudioCaptureDeviceWinmm::Start";
constexpr const char* kStop = "media::AudioCaptureDeviceWinmm::Stop";
constexpr const char* kDataProc = "media::AudioCaptureDeviceWinmm::AudioDataProc";
constexpr uint64_t kRecoveryRetryMs = 500;

// The wave input calls, messages and texts through which the shared core opens, resets and closes
// this device.
const WinmmDirection kInput{AudioDeviceDirection::Capture, &wave::WaveInOpen, &wave::WaveInClose,
                            &wave::WaveInUnprepareHeader, &wave::WaveInReset, &GetWaveInErrorText,
                            wave::kWaveInOpenMessage, wave::kWaveInDataMessage, L"Init(). waveInOpen Error: ",
                            "WinmmCapture"};

}  // namespace

AudioCaptureDeviceWinmm::AudioCaptureDeviceWinmm() : WinmmDeviceCore(kInput) {}

// Has to happen here and not in a base class: the data thread runs AudioDataProc and uses the
// callbacks, so it must be joined while the members of this class still exist.
AudioCaptureDeviceWinmm::~AudioCaptureDeviceWinmm() { Deinit(); }

// Recovery counts as running, so that Stop still acts on a failing device and the data thread
// keeps retrying.
bool AudioCaptureDeviceWinmm::IsRunning() const {
  const AudioDeviceState state = state_.load();
  return state == AudioDeviceState::Started || state == AudioDeviceState::Recovery;
}

// Must not be called from inside a callback: the data thread holds this lock there, and a
// std::mutex cannot be taken twice by one thread. The same goes for the other setters.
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

// Reads atomics only, so a callback can ask for it while the device lock is held. With 4 bytes per
// frame, 1920 recorded bytes are 480 frames.
uint64_t AudioCaptureDeviceWinmm::GetFramesProcessed() const {
  const uint32_t frameBytes = bytesPerFrame_.load();
  return frameBytes == 0 ? 0 : bytesRecorded_.load() / frameBytes;
}

ErrInfo AudioCaptureDeviceWinmm::Init(const AudioDeviceInitSettings& settings) {
  // The true gives each header its full length from the start, as the room the device records
  // into.
  return InitCore(settings, kWinmmCaptureInit, true, [this] { AudioDataProc(); });
}

ErrInfo AudioCaptureDeviceWinmm::Start() {
  ErrInfo result = ERR_INFO(kWinmmCaptureStart);
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_.load() != AudioDeviceState::Initialized) return result.SetText(kCannotStartText);
  if (!bufferCallback_ && !dataCallback_) return result.SetText(L"Cannot start: sink callback not set");
  if (!IsPcmInterleavedAudioCodecType(settings_.Format.GetCodecType())) {
    return result.SetText(L"Cannot start: wrong audio format");
  }
  bytesPerFrame_.store(GetBytesPerFrame());
  // Made once per Start and pointed at each header's memory in turn by Deliver. A first buffer
  // callback set later finds no buffer_ and stays unused until the next Start.
  if (bufferCallback_) buffer_ = AudioBufferPtr(settings_.Format);
  bytesRecorded_.store(0);

  state_.store(AudioDeviceState::Started);
  // The reset of an earlier Stop leaves headers marked done; without clearing them the data thread
  // would deliver old audio and, with queued still set, never give them to the device.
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
  // No header is with the device yet. The data thread queues them all once this method releases
  // the lock.
  wakeUp_.Set();
  return result;
}

void AudioCaptureDeviceWinmm::Stop() {
  if (!IsRunning()) return;
  // Clears the error state after the stop, so that a failure after the next Start counts as a
  // first one and reaches the state callback.
  StopCore();
  ErrInfo stopped = ERR_INFO(kStop);
  errorState_.SetState(stopped);
}

void AudioCaptureDeviceWinmm::Deinit() {
  // DeinitCore acts on an Initialized device only, so a running one is stopped first.
  if (IsRunning()) Stop();
  DeinitCore();
}

// Ends after one round of the ring at the latest: a delivered header loses its done flag and
// cannot get it back before QueueHeaders hands it to the device.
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
  // The callback hears changes only, so repeated failures without a success between them are
  // reported once. It gets Started here as well as on the recovery; the error info tells the two
  // apart.
  const bool wasOk = errorState_.IsOk();
  errorState_.SetState(info);
  if (wasOk && stateCallback_) stateCallback_(AudioDeviceState::Started, info);
  // The reset returns the queued headers marked done, so the next round delivers what they hold
  // and queues them anew.
  wave::WaveInReset(handle_);
  state_.store(AudioDeviceState::Recovery);
  restartInput_ = true;
}

// Makes one wave call per pass. An unprepared header takes two passes, the first to prepare it and
// the second to add it, so four fresh headers take eight. The loop ends on reaching a header that
// is already queued.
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
    // The first call that succeeds ends Recovery; a later failure in the same loop sets it again.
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
    // Waits only while the next header is still with the device. A header that is done, or not
    // queued yet, is handled without waiting.
    if (state == AudioDeviceState::Initialized ||
        (next.header.IsPrepared() && !next.header.IsDone() && next.queued)) {
      WaitForWakeUp(lock);
    } else if (state == AudioDeviceState::Recovery) {
      // After the reset no header is left with the device to bring a data message, so the wait is
      // limited and the calls are tried again.
      WaitForWakeUp(lock, kRecoveryRetryMs);
    }
    // Read anew, because Start, Stop or Deinit may have run while the wait had released the lock.
    // Created ends the thread, which Deinit joins.
    if (state_.load() == AudioDeviceState::Created) break;
    if (!IsRunning()) continue;
    Deliver();
    // The result is not needed: a failure has already set Recovery, which the next round waits on.
    QueueHeaders();
  }
}

}  // namespace media
