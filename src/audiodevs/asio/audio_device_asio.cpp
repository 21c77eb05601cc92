/*
 * Runs one ASIO driver for the whole process and mixes, converts and resamples audio between its
 * per-channel buffers and the registered sources and sinks. Init loads the driver, prepares all
 * buffers and starts it; from then on the driver's thread enters through the static callbacks,
 * finds the instance in g_instance and runs ProcessBlock. Start and Stop switch between converting
 * and silence, while the driver keeps running until Unload. lock_ guards the tables and channel
 * ranges against that thread, and the holder's mutex guards the user count and the creation of the
 * instance.
 */
#include "audiodevs/asio/audio_device_asio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "convert/element_convert.h"
#include "convert/channels/layout_convert.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/enum_name_table.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/threads/ref_counted_global_mutex.h"
#include "media/dsp/resample/audio_resampler_sox.h"
#include "audiodevs/backends/asio/asio_host.h"

namespace media {
namespace {

constexpr auto kSampleTypeNames = MakeEnumNameTable<asio::AsioSampleType>({
    {asio::ASIOSTInt16MSB, L"ASIOSTInt16MSB"},
    {asio::ASIOSTInt24MSB, L"ASIOSTInt24MSB"},
    {asio::ASIOSTInt32MSB, L"ASIOSTInt32MSB"},
    {asio::ASIOSTFloat32MSB, L"ASIOSTFloat32MSB"},
    {asio::ASIOSTFloat64MSB, L"ASIOSTFloat64MSB"},
    {asio::ASIOSTInt32MSB16, L"ASIOSTInt32MSB16"},
    {asio::ASIOSTInt32MSB18, L"ASIOSTInt32MSB18"},
    {asio::ASIOSTInt32MSB20, L"ASIOSTInt32MSB20"},
    {asio::ASIOSTInt32MSB24, L"ASIOSTInt32MSB24"},
    {asio::ASIOSTInt16LSB, L"ASIOSTInt16LSB"},
    {asio::ASIOSTInt24LSB, L"ASIOSTInt24LSB"},
    {asio::ASIOSTInt32LSB, L"ASIOSTInt32LSB"},
    {asio::ASIOSTFloat32LSB, L"ASIOSTFloat32LSB"},
    {asio::ASIOSTFloat64LSB, L"ASIOSTFloat64LSB"},
    {asio::ASIOSTInt32LSB16, L"ASIOSTInt32LSB16"},
    {asio::ASIOSTInt32LSB18, L"ASIOSTInt32LSB18"},
    {asio::ASIOSTInt32LSB20, L"ASIOSTInt32LSB20"},
    {asio::ASIOSTInt32LSB24, L"ASIOSTInt32LSB24"},
    {asio::ASIOSTDSDInt8LSB1, L"ASIOSTDSDInt8LSB1"},
    {asio::ASIOSTDSDInt8MSB1, L"ASIOSTDSDInt8MSB1"},
    {asio::ASIOSTDSDInt8NER8, L"ASIOSTDSDInt8NER8"},
});

// What the block processing does with a channel of a sample type.
enum class ChannelKind { Converted, Silence, Untouched };

// Sorts by ranges, so it depends on the enumerators of each group being consecutive and in the
// order named here. Little-endian samples that fill their container are converted, big-endian and
// padded 32-bit ones are silenced, and types outside the ranges, such as the three DSD types, are
// left untouched.
ChannelKind KindOf(asio::AsioSampleType type) {
  if (type >= asio::ASIOSTInt16LSB && type <= asio::ASIOSTFloat64LSB) return ChannelKind::Converted;
  if ((type >= asio::ASIOSTInt16MSB && type <= asio::ASIOSTFloat64MSB) ||
      (type >= asio::ASIOSTInt32MSB16 && type <= asio::ASIOSTInt32MSB24) ||
      (type >= asio::ASIOSTInt32LSB16 && type <= asio::ASIOSTInt32LSB24)) {
    return ChannelKind::Silence;
  }
  return ChannelKind::Untouched;
}

// The (bits, float) pair of a converted type.
void ConvertedFormat(asio::AsioSampleType type, int32_t& bits, bool& isFloat) {
  switch (type) {
    case asio::ASIOSTInt16LSB: bits = 16; isFloat = false; break;
    case asio::ASIOSTInt24LSB: bits = 24; isFloat = false; break;
    case asio::ASIOSTInt32LSB: bits = 32; isFloat = false; break;
    case asio::ASIOSTFloat32LSB: bits = 32; isFloat = true; break;
    default: bits = 64; isFloat = true; break;
  }
}

// The holder of the process-wide instance: its lock exists from start-up to exit.
constinit RefCountedGlobalMutex g_holder;
// Ties one Acquire to static initialisation and one Release to static destruction, so GetInstance
// can lock through GetMutex without taking a reference of its own. A copy would release without
// having acquired, hence the deleted copying.
struct HolderUse {
  HolderUse() { g_holder.Acquire(); }
  ~HolderUse() { g_holder.Release(); }
  HolderUse(const HolderUse&) = delete;
  HolderUse& operator=(const HolderUse&) = delete;
};
const HolderUse g_holderUse;

int g_users = 0;                                // under the holder's lock
// Changed under the holder's lock, but read without it by the callbacks and by GetInstance's fast
// path. The release store pairs with their acquire loads, so a thread that sees the pointer also
// sees a fully constructed object.
std::atomic<AudioDeviceAsio*> g_instance{nullptr};

// The driver's callbacks reach the instance, which stops the driver before it goes.
void BufferSwitchTimeInfoBody(int32_t half) {
  // The mask keeps the index at 0 or 1, the valid subscripts of the two-element buffer arrays.
  if (AudioDeviceAsio* device = g_instance.load(std::memory_order_acquire)) device->ProcessBlock(half & 1);
}

void BufferSwitch(int32_t half, int32_t) {
  int64_t position = 0;
  int64_t systemTime = 0;
  asio::ASIOGetSamplePosition(&position, &systemTime);
  BufferSwitchTimeInfoBody(half);
}

asio::AsioTime* BufferSwitchTimeInfo(asio::AsioTime*, int32_t half, int32_t) {
  BufferSwitchTimeInfoBody(half);
  return nullptr;
}

void SampleRateDidChange(double) {}

int32_t AsioMessage(int32_t selector, int32_t value, void*, double*) {
  return asio::AnswerAsioMessage(selector, value);
}

}  // namespace

std::wstring_view GetAsioSampleTypeName(asio::AsioSampleType type) noexcept { return kSampleTypeNames.NameOf(type); }

void AudioDeviceAsio::AddUser() {
  std::mutex* mutex = g_holder.Acquire();
  std::lock_guard<std::mutex> lock(*mutex);
  ++g_users;
}

void AudioDeviceAsio::RemoveUser() {
  AudioDeviceAsio* last = nullptr;
  {
    std::lock_guard<std::mutex> lock(*g_holder.GetMutex());
    // Clearing the pointer before the deletion makes callbacks that arrive from now on find null
    // and return.
    if (g_users > 0 && --g_users == 0) last = g_instance.exchange(nullptr);
  }
  delete last;  // outside the lock: it stops the driver and waits for its thread
  g_holder.Release();
}

IAudioDeviceAsio& AudioDeviceAsio::GetInstance() {
  if (AudioDeviceAsio* instance = g_instance.load(std::memory_order_acquire)) return *instance;
  std::lock_guard<std::mutex> lock(*g_holder.GetMutex());
  // Looked up again under the lock: another thread may have created the instance since the first
  // test.
  AudioDeviceAsio* instance = g_instance.load();
  if (instance == nullptr) {
    instance = new AudioDeviceAsio();
    g_instance.store(instance, std::memory_order_release);
  }
  return *instance;
}

AudioDeviceAsio::AudioDeviceAsio() : log_(GetEnvironmentDebugLog()) {
  verbose_ = log_ && log_->IsLogEnabled(L"AudioDeviceAsio");
  callbacks_.bufferSwitch = &BufferSwitch;
  callbacks_.sampleRateDidChange = &SampleRateDidChange;
  callbacks_.asioMessage = &AsioMessage;
  callbacks_.bufferSwitchTimeInfo = &BufferSwitchTimeInfo;
}

AudioDeviceAsio::~AudioDeviceAsio() {
  // The last users are gone, whether or not their Stop and Deinit came: release the driver.
  processing_.exchange(0);
  startUsers_ = 0;
  initUsers_ = 0;
  if (state_.load() != kUnloaded) Unload();
}

void AudioDeviceAsio::Log(const std::wstring& text) const {
  if (log_) log_->Write(L"AudioDeviceAsio: " + text, 1);
}

bool AudioDeviceAsio::IsInitialized() const {
  const uint8_t state = state_.load();
  return state == kInitialized || state == kStarted;
}

bool AudioDeviceAsio::IsStarted() const { return state_.load() == kStarted; }

bool AudioDeviceAsio::InitStaticData() {
  if (asio::ASIOGetChannels(&inputChannels_, &outputChannels_) != asio::ASE_OK) {
    Log(L"cannot get channels");
    return false;
  }
  if (asio::ASIOGetBufferSize(&minSize_, &maxSize_, &preferredSize_, &granularity_) != asio::ASE_OK) {
    Log(L"cannot get ASIO Buffer size");
    return false;
  }
  if (asio::ASIOGetSampleRate(&sampleRate_) != asio::ASE_OK) {
    Log(L"cannot get ASIO Sample rate");
    return false;
  }
  // A rate of exactly 96000 is kept, while 192000 makes the driver switch to 44100. The rate is
  // then read back, because the later calculations use what the driver reports, not what was asked
  // for.
  if (sampleRate_ <= 0.0 || sampleRate_ > 96000.0) {
    if (asio::ASIOSetSampleRate(44100.0) != asio::ASE_OK) {
      Log(L"cannot set ASIO Sample rate 44100.0");
      return false;
    }
    if (asio::ASIOGetSampleRate(&sampleRate_) != asio::ASE_OK) {
      Log(L"cannot get ASIO Sample rate when set 44100.0");
      return false;
    }
  }
  // Also serves as a probe: a driver that answers ASE_OK wants to be told when the output half is
  // filled, and ProcessBlock then makes this call as its last step.
  postOutput_ = asio::ASIOOutputReady() == asio::ASE_OK;
  Log(L"InitAsioStaticData done");
  return true;
}

// Lays the inputs out first and the outputs behind them, an order that ConvertChannels and
// SilenceOutputs rely on when they split the arrays at inputBuffers_. With 2 inputs and 4 outputs,
// entries 0 and 1 are input channels 0 and 1, and entries 2 to 5 are output channels 0 to 3.
bool AudioDeviceAsio::CreateBuffers() {
  // Clamping each direction to kMaxChannels keeps the entries within the fixed arrays, and a
  // negative count becomes zero.
  inputBuffers_ = std::clamp<int32_t>(inputChannels_, 0, kMaxChannels);
  outputBuffers_ = std::clamp<int32_t>(outputChannels_, 0, kMaxChannels);
  const int32_t count = inputBuffers_ + outputBuffers_;
  for (int32_t i = 0; i < count; ++i) {
    asio::BufferInfo& info = bufferInfos_[i];
    info.isInput = i < inputBuffers_ ? 1 : 0;
    info.channelNum = i < inputBuffers_ ? i : i - inputBuffers_;
    info.buffers[0] = nullptr;
    info.buffers[1] = nullptr;
  }
  if (asio::ASIOCreateBuffers(bufferInfos_, count, static_cast<int32_t>(blockSize_), &callbacks_) != asio::ASE_OK) {
    Log(L"cannot create ASIO buffers");
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    channelInfos_[i] = asio::ChannelInfo{};
    channelInfos_[i].channel = bufferInfos_[i].channelNum;
    channelInfos_[i].isInput = bufferInfos_[i].isInput;
    if (asio::ASIOGetChannelInfo(&channelInfos_[i]) != asio::ASE_OK) {
      Log(L"cannot get ASIO channel info");
      return false;
    }
  }
  if (asio::ASIOGetLatencies(&inputLatency_, &outputLatency_) != asio::ASE_OK) {
    Log(L"cannot get ASIO latencies");
    return false;
  }
  return true;
}

bool AudioDeviceAsio::PrepareStream() {
  const uint32_t driverRate = static_cast<uint32_t>(sampleRate_);
  // The stream's frames per block, rounded up, in 64 bits: a stream faster than the driver
  // delivers more frames per block than the block holds.
  const uint64_t streamFrames =
      driverRate == 0 ? 0 : (uint64_t{format_.GetSampleFreq()} * blockSize_ + driverRate - 1) / driverRate;
  // One size serves both sides: capture planes hold blockSize_ driver frames, the other buffers up
  // to streamFrames. With blocks of 512 on a 48000 driver, a 44100 stream needs 471 frames, so 512
  // is used; a 96000 stream needs 1024, so 1024 is used.
  const uint64_t frames = std::max<uint64_t>(streamFrames, blockSize_);
  const uint64_t samples = frames * channels_;
  // At most 2^28 samples makes 2^30 bytes, so the 32-bit sample and byte counts in ProcessBlock
  // cannot overflow.
  if (frames > UINT32_MAX / 16 || samples > (uint64_t{1} << 28)) {
    Log(L"stream blocks too large");
    return false;
  }
  maxFrames_ = static_cast<uint32_t>(frames);
  try {
    for (int h = 0; h < 2; ++h) {
      mix_[h].assign(samples, 0.0f);
      playbackPlanes_[h].assign(samples, 0.0f);
      captureInterleaved_[h].assign(samples, 0.0f);
      capturePlanes_[h].assign(samples, 0.0f);
      resampledPlanes_[h].assign(samples, 0.0f);
    }
    scratch_.assign(samples, 0.0f);
    captureResamplers_.clear();
    playbackResamplers_.clear();
    resampling_ = static_cast<double>(format_.GetSampleFreq()) != sampleRate_;
    if (resampling_) {
      // One mono resampler per stream channel and direction, indexed by stream channel: playback
      // goes from the stream rate to the driver rate, capture the other way.
      for (uint32_t c = 0; c < channels_; ++c) {
        std::shared_ptr<dsp::AudioResamplerSoX> playback = dsp::AudioResamplerSoX::Create();
        std::shared_ptr<dsp::AudioResamplerSoX> capture = dsp::AudioResamplerSoX::Create();
        if (!playback->SetInputFormat(format_.GetSampleFreq(), 1, 32, true, false) ||
            !playback->SetOutputFormat(driverRate, 1, 32, true, false) || !playback->Init(0, false, 2.0) ||
            !capture->SetInputFormat(driverRate, 1, 32, true, false) ||
            !capture->SetOutputFormat(format_.GetSampleFreq(), 1, 32, true, false) || !capture->Init(0, false, 2.0)) {
          Log(L"cannot create the resamplers");
          return false;
        }
        playbackResamplers_.push_back(std::move(playback));
        captureResamplers_.push_back(std::move(capture));
      }
    }
  } catch (const std::bad_alloc&) {
    Log(L"no memory for the stream buffers");
    return false;
  }
  blocks_ = 0;
  return true;
}

void AudioDeviceAsio::LogChannelTable() const {
  if (!verbose_) return;
  std::wstring table = L"ASIO Channel info:\r\n";
  const int32_t count = std::min<int32_t>(inputChannels_ + outputChannels_, inputBuffers_ + outputBuffers_);
  for (int32_t i = 0; i < count; ++i) {
    const asio::ChannelInfo& info = channelInfos_[i];
    table += info.isInput != 0 ? L"In \t" : L"Out \t";
    // strnlen bounds the read at 32 characters in case a name fills its field without a
    // terminator.
    table += std::to_wstring(info.channel) + L" \t" + Utf8ToWide(std::string(info.name, strnlen(info.name, 32)));
    table += info.isActive != 0 ? L";\t Active" : L";\t Inactive";
    table += L"\t " + std::wstring(GetAsioSampleTypeName(info.type)) + L"\r\n";
  }
  Log(table);
}

bool AudioDeviceAsio::Init(const std::wstring& driverName, const AudioFormat& format, uint32_t blockSize) {
  // A joining caller's format and blockSize are not compared with those in use; GetPeriodSize
  // tells the block size that holds.
  if (IsInitialized()) {
    if (driverName != driverName_) return false;
    ++initUsers_;
    return true;
  }
  if (!drivers_.LoadDriver(driverName)) {
    Log(L"load driver failed");
    return false;
  }
  format_ = format;
  channels_ = format.GetNumChans();
  blockSize_ = blockSize;
  driverInfo_ = asio::DriverInfo{};
  if (asio::ASIOInit(&driverInfo_) != asio::ASE_OK) return false;
  Log(L"ASIOInit done");
  if (!InitStaticData()) return false;
  driverName_ = driverName;
  if (blockSize_ == 0) {
    blockSize_ = static_cast<uint32_t>(std::max(preferredSize_, 0));
  } else if (static_cast<int64_t>(blockSize_) < minSize_ || static_cast<int64_t>(blockSize_) > maxSize_) {
    Log(FormatWString(L"Init Failed: _periodReqSizeSamples=%u, minSize=%d, maxSize=%d", blockSize_, minSize_, maxSize_));
    return false;
  }
  Log(L"ASIO Init: " + driverName_ + L"; input channels: " + std::to_wstring(inputChannels_) +
      L"; output channels: " + std::to_wstring(outputChannels_) + L"; sample rate: " +
      FormatWString(L"%f", sampleRate_));
  if (!CreateBuffers() || !PrepareStream()) return false;
  // Set before ASIOStart because the driver may call back at once, and ProcessBlock returns
  // without work while the state is kUnloaded. For the same reason the buffers must be complete by
  // now.
  state_.store(kInitialized);
  ++initUsers_;
  LogChannelTable();
  if (asio::ASIOStart() != asio::ASE_OK) {
    // Nothing runs: unwind to the unloaded state, so the next Init loads and starts again.
    Log(L"ASIOStart failed");
    initUsers_ = 0;
    Unload();
    return false;
  }
  if (log_) log_->WriteAlways(L"ASIO Start: " + driverName_);
  return true;
}

// Stops the driver before anything else, because its thread uses the work buffers freed below. The
// driver's own buffers are disposed before ASIOExit, while it is still initialised.
void AudioDeviceAsio::Unload() {
  asio::ASIOStop();
  if (log_) log_->WriteAlways(L"ASIO Stop: " + driverName_);
  asio::ASIODisposeBuffers();
  asio::ASIOExit();
  drivers_.RemoveCurrentDriver();
  for (int h = 0; h < 2; ++h) {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // An empty mix_ also makes ProcessBlock return early.
    std::vector<float>().swap(mix_[h]);
    std::vector<float>().swap(playbackPlanes_[h]);
    std::vector<float>().swap(captureInterleaved_[h]);
    std::vector<float>().swap(capturePlanes_[h]);
    std::vector<float>().swap(resampledPlanes_[h]);
  }
  std::vector<float>().swap(scratch_);
  if (log_) log_->WriteAlways(L"ASIO Deinit: " + driverName_);
  state_.store(kUnloaded);
  driverName_.clear();
}

// While started, dropping the last init user leaves the driver loaded, and Stop does not unload it
// either. After Init, Start, Deinit, Stop the state is kInitialized with no init users; one more
// Deinit, or the destructor, releases the driver.
void AudioDeviceAsio::Deinit() {
  if (initUsers_ > 0) --initUsers_;
  if (initUsers_ == 0 && state_.load() == kInitialized) Unload();
}

bool AudioDeviceAsio::Start() {
  if (!IsInitialized()) return false;
  if (startUsers_++ == 0) {
    processing_.exchange(1);
    state_.store(kStarted);
  }
  return true;
}

// A surplus Stop is ignored, so the count never goes below zero. The driver goes on calling back;
// ProcessBlock then silences the outputs and calls no sinks.
void AudioDeviceAsio::Stop() {
  if (startUsers_ == 0) return;
  if (--startUsers_ == 0) {
    processing_.exchange(0);
    state_.store(kInitialized);
  }
}

int AudioDeviceAsio::SetPlaybackSource(AsioPlaybackSource source, int id) {
  std::lock_guard<std::mutex> lock(lock_);
  // Ids count up from 0 and are not handed out again after a removal, so a stale id cannot hit a
  // newer entry. A replacement waits for a running block and takes effect with the next.
  if (id == -1) {
    id = nextSourceId_++;
    sources_.emplace(id, std::move(source));
    return id;
  }
  const auto found = sources_.find(id);
  if (found == sources_.end()) return -1;
  found->second = std::move(source);
  return id;
}

int AudioDeviceAsio::SetCaptureSink(AsioCaptureSink sink, int id) {
  std::lock_guard<std::mutex> lock(lock_);
  if (id == -1) {
    id = nextSinkId_++;
    sinks_.emplace(id, std::move(sink));
    return id;
  }
  const auto found = sinks_.find(id);
  if (found == sinks_.end()) return -1;
  found->second = std::move(sink);
  return id;
}

// Waits for a running block through lock_, so once this returns the source is no longer called and
// what it refers to may be destroyed. An unknown id is ignored.
void AudioDeviceAsio::RemovePlaybackSource(int id) {
  std::lock_guard<std::mutex> lock(lock_);
  sources_.erase(id);
}

void AudioDeviceAsio::RemoveCaptureSink(int id) {
  std::lock_guard<std::mutex> lock(lock_);
  sinks_.erase(id);
}

void AudioDeviceAsio::SetInputChannelRanges(const std::vector<ChannelRange>& ranges) {
  std::lock_guard<std::mutex> lock(lock_);
  inputRanges_ = ranges;
}

void AudioDeviceAsio::SetOutputChannelRanges(const std::vector<ChannelRange>& ranges) {
  std::lock_guard<std::mutex> lock(lock_);
  outputRanges_ = ranges;
}

// The caller must protect the list; the block path calls this under ProcessBlock's hold of lock_.
bool AudioDeviceAsio::Selected(const std::vector<ChannelRange>& ranges, uint32_t channel) noexcept {
  if (ranges.empty()) return true;
  return std::any_of(ranges.begin(), ranges.end(),
                     [channel](const ChannelRange& range) { return channel >= range.First && channel <= range.Last; });
}

// Takes the difference of two rounded-down running totals, so rounding errors do not add up. For a
// 44100 stream on a 48000 driver with blocks of 512 the exact share is 470.4 frames: the totals
// 470, 940, 1411, 1881 and 2352 give blocks of 470, 470, 471, 470 and 471. No block exceeds the
// rounded-up 471 that PrepareStream allowed for.
uint32_t AudioDeviceAsio::NextStreamFrames() noexcept {
  if (!resampling_) return blockSize_;
  const uint64_t driverRate = static_cast<uint64_t>(sampleRate_);
  const uint64_t perBlock = uint64_t{format_.GetSampleFreq()} * blockSize_;
  const uint64_t before = blocks_ * perBlock / driverRate;
  ++blocks_;
  return static_cast<uint32_t>(blocks_ * perBlock / driverRate - before);
}

// Used while processing is off; without it the selected outputs would keep the last audio written
// to this half. Unselected channels and Untouched types are not written.
void AudioDeviceAsio::SilenceOutputs(int half) noexcept {
  for (int32_t i = inputBuffers_; i < inputBuffers_ + outputBuffers_; ++i) {
    const asio::ChannelInfo& info = channelInfos_[i];
    if (!Selected(outputRanges_, static_cast<uint32_t>(i - inputBuffers_))) continue;
    if (KindOf(info.type) == ChannelKind::Untouched) continue;
    std::memset(bufferInfos_[i].buffers[half], 0, size_t{blockSize_} * asio::SampleTypeBytes(info.type));
  }
}

// The index i walks the driver channels, while j and k count stream channels and advance only for
// selected ones. With the input range 2 to 3, driver channel 2 feeds stream channel 0 and driver
// channel 3 feeds stream channel 1. Selected channels beyond the stream's channel count are
// skipped.
void AudioDeviceAsio::ConvertChannels(int half, uint32_t streamFrames) noexcept {
  uint32_t j = 0;  // capture stream channel
  uint32_t k = 0;  // playback stream channel
  for (int32_t i = 0; i < inputBuffers_ + outputBuffers_; ++i) {
    const asio::ChannelInfo& info = channelInfos_[i];
    void* driverHalf = bufferInfos_[i].buffers[half];
    const ChannelKind kind = KindOf(info.type);
    if (i < inputBuffers_) {
      if (!Selected(inputRanges_, static_cast<uint32_t>(i)) || j >= channels_) continue;
      if (kind == ChannelKind::Converted) {
        int32_t bits = 0;
        bool isFloat = false;
        ConvertedFormat(info.type, bits, isFloat);
        float* plane = capturePlanes_[half].data() + size_t{j} * blockSize_;
        convert::ConvertSamplesToFloat32(plane, driverHalf, blockSize_, 1, bits, isFloat);
        if (resampling_) {
          dsp::AudioResamplerSoX& resampler = *captureResamplers_[j];
          // Only full stream blocks are read; fewer frames stay in the resampler until later
          // pushes have made enough.
          if (resampler.Push(plane, blockSize_) && resampler.GetOutputFrames() >= streamFrames) {
            resampler.ReadOutput(resampledPlanes_[half].data() + size_t{j} * streamFrames, streamFrames);
          }
        }
      }
      // Counted even when the type is not converted, so the channels after it keep their stream
      // positions.
      ++j;
      continue;
    }
    if (!Selected(outputRanges_, static_cast<uint32_t>(i - inputBuffers_)) || k >= channels_) continue;
    if (kind == ChannelKind::Converted) {
      int32_t bits = 0;
      bool isFloat = false;
      ConvertedFormat(info.type, bits, isFloat);
      // Playback planes are streamFrames apart, the spacing ProcessBlock used to split the mix;
      // without resampling that equals blockSize_.
      const float* plane = playbackPlanes_[half].data() + size_t{k} * streamFrames;
      if (resampling_) {
        dsp::AudioResamplerSoX& resampler = *playbackResamplers_[k];
        const void* ready = resampler.Push(plane, streamFrames) ? resampler.PeekOutput(blockSize_) : nullptr;
        // Until the resampler holds a whole block, the driver half keeps what it held.
        if (ready != nullptr) {
          convert::ConvertSamplesFromFloat32(driverHalf, bits, isFloat, static_cast<const float*>(ready), blockSize_, 1);
          resampler.ConsumeOutput(blockSize_);
        }
      } else {
        convert::ConvertSamplesFromFloat32(driverHalf, bits, isFloat, plane, blockSize_, 1);
      }
    } else if (kind == ChannelKind::Silence) {
      std::memset(driverHalf, 0, size_t{blockSize_} * asio::SampleTypeBytes(info.type));
    }
    ++k;
  }
}

// Mixes the sources, splits the mix into planes, then either converts in both directions and feeds
// the sinks, or silences the outputs. The sources are called even while processing is off, but the
// sinks are not.
void AudioDeviceAsio::ProcessBlock(int half) noexcept {
  if (state_.load() == kUnloaded || mix_[half].empty()) return;
  const uint32_t streamFrames = NextStreamFrames();
  const uint32_t samples = streamFrames * channels_;
  const uint32_t blockBytes = samples * 4;
  float* mix = mix_[half].data();
  // One hold of the lock for the block: the tables and the channel ranges do not change under it.
  std::lock_guard<std::mutex> lock(lock_);
  bool first = true;
  for (auto& [id, source] : sources_) {
    float* target = first ? mix : scratch_.data();
    // Capping the returned count keeps the subtraction in the memset from wrapping. For 512 frames
    // of 2 channels the block is 4096 bytes, and a source that writes 1024 gets 3072 zeroed behind
    // it.
    const uint32_t written = std::min(source(reinterpret_cast<uint8_t*>(target), blockBytes), blockBytes);
    // What a source leaves unwritten is silence.
    std::memset(reinterpret_cast<uint8_t*>(target) + written, 0, blockBytes - written);
    if (!first) {
      for (uint32_t s = 0; s < samples; ++s) mix[s] += target[s];
    }
    first = false;
  }
  // With no source the mix still holds an earlier block, which would be played again.
  if (first) std::memset(mix, 0, size_t{blockBytes});
  convert::ConvertInterleavedToPlanarFloat32(playbackPlanes_[half].data(), mix, streamFrames, channels_, 32, true);

  if (processing_.load() != 0) {
    ConvertChannels(half, streamFrames);
    // Without resampling the driver-rate planes already are the stream planes. The plane length
    // must match the spacing ConvertChannels wrote with.
    const float* planes = resampling_ ? resampledPlanes_[half].data() : capturePlanes_[half].data();
    const uint32_t planeFrames = resampling_ ? streamFrames : blockSize_;
    float* captured = captureInterleaved_[half].data();
    convert::ConvertPlanarToInterleavedFloat32(captured, planes, planeFrames, channels_, 32, true);
    for (auto& [id, sink] : sinks_) sink(reinterpret_cast<const uint8_t*>(captured), blockBytes);
  } else {
    SilenceOutputs(half);
  }
  if (postOutput_) asio::ASIOOutputReady();
}

}  // namespace media
