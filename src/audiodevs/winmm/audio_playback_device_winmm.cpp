/*
 * Plays audio pulled from the client through a ring of headers, where BufferLength tells whether a
 * header is free and the done flag tells that the device has finished with it. Start frees the
 * ring and wakes the data thread; the thread reclaims finished headers, then fills free ones from
 * the source and writes them. One position reclaims and one fills, both in ring order, so periods
 * play in the order they were asked for. A short period changes state_ to Draining, after which
 * the thread only reclaims until the whole ring is free.
 */
#include "audiodevs/winmm/audio_playback_device_winmm.h"

#include <algorithm>
#include <string>
#include <utility>

#include "audiodevs/winmm/winmm_wave_functions.h"
#include "audiodevs/backends/wave/wave_api.h"

namespace media {
namespace {

constexpr const char* kWinmmPlaybackInit = "media::AudioPlaybackDeviceWinmm::Init";
constexpr const char* kWinmmPlaybackStart = "media::AudioPlaybackDeviceWinmm::Start";

const WinmmDirection kOutput{AudioDeviceDirection::Playback, &wave::WaveOutOpen, &wave::WaveOutClose,
                             &wave::WaveOutUnprepareHeader, &wave::WaveOutReset, &GetWaveOutErrorText,
                             wave::kWaveOutOpenMessage, wave::kWaveOutDoneMessage, L"Init(). waveOutOpen Error: ",
                             "WinmmPlayback"};

}  // namespace

AudioPlaybackDeviceWinmm::AudioPlaybackDeviceWinmm() : WinmmDeviceCore(kOutput) {}

// Joins the data thread while AudioDataProc's callbacks and ring positions, members of this class,
// still exist.
AudioPlaybackDeviceWinmm::~AudioPlaybackDeviceWinmm() { Deinit(); }

// Draining counts as running, so that Stop can cut off the audio still playing and the data thread
// goes on reclaiming.
bool AudioPlaybackDeviceWinmm::IsRunning() const {
  const AudioDeviceState state = state_.load();
  return state == AudioDeviceState::Started || state == AudioDeviceState::Draining;
}

// Must not be called from inside a callback, which runs with this lock already held by the data
// thread; the same goes for the other setters.
void AudioPlaybackDeviceWinmm::SetBufferCallback(BufferCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  bufferCallback_ = std::move(callback);
}

void AudioPlaybackDeviceWinmm::SetDataCallback(DataCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  dataCallback_ = std::move(callback);
}

void AudioPlaybackDeviceWinmm::SetDrainedCallback(DrainedCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  drainedCallback_ = std::move(callback);
}

ErrInfo AudioPlaybackDeviceWinmm::Init(const AudioDeviceInitSettings& settings) {
  // The false leaves each header at length 0, which marks it free.
  return InitCore(settings, kWinmmPlaybackInit, false, [this] { AudioDataProc(); });
}

ErrInfo AudioPlaybackDeviceWinmm::Start() {
  ErrInfo result = ERR_INFO(kWinmmPlaybackStart);
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_.load() != AudioDeviceState::Initialized) return result.SetText(kCannotStartText);
  if (!bufferCallback_ && !dataCallback_) return result.SetText(L"Cannot start: source callback not set");
  if (!IsPcmInterleavedAudioCodecType(settings_.Format.GetCodecType())) {
    return result.SetText(L"Cannot start: wrong audio format");
  }
  if (bufferCallback_) buffer_ = AudioBufferPtr(settings_.Format);
  framesPlayed_.store(0);
  // Every header starts free; headers a stop returned are not counted as played.
  for (size_t i = 0; i < slotCount_; ++i) {
    slots_[i].header.ClearFlags(wave::kWaveHeaderDone);
    slots_[i].header.BufferLength = 0;
  }
  nextToReclaim_ = 0;
  nextToFill_ = 0;
  state_.store(AudioDeviceState::Started);
  // Start writes no audio itself. The woken thread asks the source for periods until the ring is
  // full or the source falls short.
  wakeUp_.Set();
  return result;
}

void AudioPlaybackDeviceWinmm::Stop() {
  if (IsRunning()) StopCore();
}

void AudioPlaybackDeviceWinmm::Deinit() {
  // Does nothing after a finished drain, which has already returned the device to Initialized, the
  // state DeinitCore requires.
  Stop();
  DeinitCore();
}

void AudioPlaybackDeviceWinmm::Reclaim() {
  while (slots_[nextToReclaim_].header.IsDone()) {
    wave::WaveHeader& header = slots_[nextToReclaim_].header;
    header.ClearFlags(wave::kWaveHeaderDone);
    header.BufferLength = 0;
    header.BytesRecorded = 0;
    // Adds a whole period even for a short last one: periods of 480, 480 and 100 frames count as
    // 1440.
    framesPlayed_.fetch_add(periodSize_);
    nextToReclaim_ = (nextToReclaim_ + 1) % slotCount_;
  }
}

// The buffer callback goes first and reports its bytes through the buffer's data size, the data
// callback through its return value. With neither set the result is 0, which makes Fill start
// draining.
uint32_t AudioPlaybackDeviceWinmm::AskSource(Slot& slot) {
  uint64_t written = 0;
  if (bufferCallback_ && buffer_) {
    buffer_->SetExternal(slot.header.Data, periodBytes_, periodBytes_);
    bufferCallback_(buffer_);
    written = buffer_->GetDataSize();
  } else if (dataCallback_) {
    written = dataCallback_(slot.header.Data, periodBytes_);
  }
  // A source cannot have written more than it was given room for.
  return static_cast<uint32_t>(std::min<uint64_t>(written, periodBytes_));
}

void AudioPlaybackDeviceWinmm::Fill() {
  while (state_.load() != AudioDeviceState::Draining) {
    Slot& slot = slots_[nextToFill_];
    // Takes the header out of the free ones before the source is asked.
    slot.header.BufferLength = periodBytes_;
    const uint32_t count = AskSource(slot);
    // With a period of 1920 bytes, a source that gives 960 starts the drain and the 960 bytes are
    // still written. One that gives 0 leaves the header free with nothing to write.
    if (count < periodBytes_) {
      state_.store(AudioDeviceState::Draining);
      slot.header.BufferLength = count;
      if (count == 0) return;
    }
    // A header stays prepared from one period to the next, so this call is made again only after a
    // stop has unprepared it.
    uint32_t written = slot.header.IsPrepared() ? wave::kWaveOk : wave::WaveOutPrepareHeader(handle_, &slot.header);
    if (written == wave::kWaveOk) written = wave::WaveOutWrite(handle_, &slot.header);
    if (written != wave::kWaveOk) {
      // The period is lost; the thread goes on with the next wake-up.
      slot.header.BufferLength = 0;
      return;
    }
    nextToFill_ = (nextToFill_ + 1) % slotCount_;
    const Slot& next = slots_[nextToFill_];
    // A done header has to pass through Reclaim first, or its period would be missing from
    // framesPlayed_. With three free headers, 0, 1 and 2 are filled, then header 0 is found in use
    // and the loop ends.
    if (next.header.IsDone() || !IsFree(next)) return;
  }
}

void AudioPlaybackDeviceWinmm::AudioDataProc() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const Slot& reclaim = slots_[nextToReclaim_];
    if (state_.load() == AudioDeviceState::Initialized || (reclaim.header.IsPrepared() && !reclaim.header.IsDone())) {
      WaitForWakeUp(lock);
    }
    // Checked after the wait, during which the client may have stopped, restarted or deinitialised
    // the device.
    if (state_.load() == AudioDeviceState::Created) break;
    if (!IsRunning()) continue;
    Reclaim();
    if (state_.load() == AudioDeviceState::Draining) {
      bool allFree = true;
      for (size_t i = 0; i < slotCount_; ++i) allFree = allFree && IsFree(slots_[i]);
      if (allFree) {
        // Set before the callback, so that a client asking for the state from inside it already
        // sees a device that is no longer running.
        state_.store(AudioDeviceState::Initialized);
        if (drainedCallback_) drainedCallback_();
      }
      continue;
    }
    const Slot& fill = slots_[nextToFill_];
    // Without a free header there is nowhere to put a period, so the source is not asked.
    if (fill.header.IsDone() || !IsFree(fill)) continue;
    Fill();
  }
}

}  // namespace media
