#pragma once
// The one process-wide ASIO device: it loads one driver at a time, prepares its buffers, runs
// the driver's buffer switches and moves audio between the driver's per-channel buffers and the
// capture sinks and playback sources that the ASIO capture and playback devices register.
// Capture and playback therefore always share one driver, one block size and one stream
// format (the first Init's). The stream side is interleaved 32-bit float of K channels; each
// stream channel is resampled on its own when the stream rate differs from the driver rate.
//
// Threads: Init, Deinit, Start, Stop and the user counts from one control thread; the block
// processing on the driver's thread. The source and sink tables and the channel ranges are
// guarded by one plain lock, held for the whole block (a driver may start calling back while a
// second device sets its ranges): a source or sink must not register or remove entries. The
// block path allocates nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiodevs/audio_device_init_settings.h"
#include "media/audio_format.h"
#include "audiodevs/backends/asio/asio_driver_list.h"
#include "audiodevs/backends/asio/asio_types.h"

class IDebugLog;

namespace dsp {
class AudioResamplerSoX;
}

namespace media {

class AudioDeviceAsio;

// Fills at most `bytes` of interleaved float stream audio and returns the bytes written; the
// rest of the block counts as silence.
using AsioPlaybackSource = std::function<uint32_t(uint8_t* data, uint32_t bytes)>;
// Takes one block of interleaved float stream audio.
using AsioCaptureSink = std::function<void(const uint8_t* data, uint32_t bytes)>;

class IAudioDeviceAsio {
 public:
  // Deinitialises once more, then frees everything.
  virtual ~IAudioDeviceAsio() = default;

  // Loads and prepares the driver named `driverName` for a stream of `format` (32-bit float
  // interleaved) in blocks of `blockSize` frames (0: the driver's preferred size) and starts
  // it. When a driver is prepared already, only counts one more init user, and only for the
  // same name. False on any failure; the reasons go to the debug log.
  virtual bool Init(const std::wstring& driverName, const AudioFormat& format, uint32_t blockSize) = 0;
  // Drops an init user; the last one, while not started, stops and releases the driver.
  virtual void Deinit() = 0;
  // Counts a start user; the first switches the block processing on. False when not prepared.
  virtual bool Start() = 0;
  // Drops a start user; the last switches the block processing off.
  virtual void Stop() = 0;
  virtual bool IsInitialized() const = 0;
  virtual bool IsStarted() const = 0;

  // With id -1 adds the function under a new id and returns it; with another id replaces that
  // entry's function and returns the id, or -1 when there is no such entry.
  virtual int SetPlaybackSource(AsioPlaybackSource source, int id) = 0;
  virtual int SetCaptureSink(AsioCaptureSink sink, int id) = 0;
  virtual void RemovePlaybackSource(int id) = 0;
  virtual void RemoveCaptureSink(int id) = 0;
  // The driver channels used, both ends included; empty: all. Stream channels follow the
  // selected driver channels in ascending order.
  virtual void SetInputChannelRanges(const std::vector<ChannelRange>& ranges) = 0;
  virtual void SetOutputChannelRanges(const std::vector<ChannelRange>& ranges) = 0;
  // Frames per driver block.
  virtual uint32_t GetPeriodSize() const = 0;
  // The driver's rate, truncated.
  virtual int32_t GetSampleRate() const = 0;

  virtual AudioDeviceAsio& GetImpl() = 0;
  virtual const AudioDeviceAsio& GetImpl() const = 0;
};

class AudioDeviceAsio final : public IAudioDeviceAsio {
 public:
  // The process-wide instance: every ASIO device object is a user from construction to
  // destruction; the last user's RemoveUser destroys the instance.
  static void AddUser();
  static void RemoveUser();
  // The instance, made on first use; call it while a user is counted.
  static IAudioDeviceAsio& GetInstance();

  ~AudioDeviceAsio() override;
  AudioDeviceAsio(const AudioDeviceAsio&) = delete;
  AudioDeviceAsio& operator=(const AudioDeviceAsio&) = delete;

  bool Init(const std::wstring& driverName, const AudioFormat& format, uint32_t blockSize) override;
  void Deinit() override;
  bool Start() override;
  void Stop() override;
  bool IsInitialized() const override;
  bool IsStarted() const override;
  int SetPlaybackSource(AsioPlaybackSource source, int id) override;
  int SetCaptureSink(AsioCaptureSink sink, int id) override;
  void RemovePlaybackSource(int id) override;
  void RemoveCaptureSink(int id) override;
  void SetInputChannelRanges(const std::vector<ChannelRange>& ranges) override;
  void SetOutputChannelRanges(const std::vector<ChannelRange>& ranges) override;
  uint32_t GetPeriodSize() const override { return blockSize_; }
  int32_t GetSampleRate() const override { return static_cast<int32_t>(sampleRate_); }
  AudioDeviceAsio& GetImpl() override { return *this; }
  const AudioDeviceAsio& GetImpl() const override { return *this; }

  // The block processing of driver buffer half `half` (the driver's thread).
  void ProcessBlock(int half) noexcept;

 private:
  enum State : uint8_t { kUnloaded = 0, kInitialized = 1, kStarted = 2 };
  static constexpr size_t kMaxChannels = 200;  // per direction

  AudioDeviceAsio();

  void Log(const std::wstring& text) const;
  // Reads channels, buffer sizes, rate (0 or above 96000 becomes 44100) and the output-ready
  // wish of the loaded driver.
  bool InitStaticData();
  // Creates the driver buffers of every channel and reads their channel information.
  bool CreateBuffers();
  // The work buffers and resamplers for the stream format and block size.
  bool PrepareStream();
  void LogChannelTable() const;
  // Stops, disposes and releases the driver, frees the work buffers and forgets its name.
  void Unload();
  // Stream frames of the next block: the stream rate over the driver rate, with the fraction
  // carried from block to block.
  uint32_t NextStreamFrames() noexcept;
  // Driver half -> stream (capture) and stream -> driver half (playback) for one block.
  void ConvertChannels(int half, uint32_t streamFrames) noexcept;
  void SilenceOutputs(int half) noexcept;
  static bool Selected(const std::vector<ChannelRange>& ranges, uint32_t channel) noexcept;

  asio::Drivers drivers_;
  std::atomic<uint8_t> state_{kUnloaded};
  std::shared_ptr<IDebugLog> log_;
  bool verbose_ = false;
  std::mutex lock_;  // the source and sink tables and the channel ranges
  std::wstring driverName_;
  AudioFormat format_;
  uint32_t channels_ = 0;  // K, the stream's channels
  uint32_t blockSize_ = 0;

  // Driver data.
  asio::DriverInfo driverInfo_;
  int32_t inputChannels_ = 0;
  int32_t outputChannels_ = 0;
  int32_t minSize_ = 0;
  int32_t maxSize_ = 0;
  int32_t preferredSize_ = 0;
  int32_t granularity_ = 0;
  double sampleRate_ = 0.0;
  bool postOutput_ = false;
  int32_t inputLatency_ = 0;
  int32_t outputLatency_ = 0;
  int32_t inputBuffers_ = 0;
  int32_t outputBuffers_ = 0;
  asio::BufferInfo bufferInfos_[2 * kMaxChannels];
  asio::ChannelInfo channelInfos_[2 * kMaxChannels];
  asio::Callbacks callbacks_;

  std::atomic<uint8_t> processing_{0};
  std::map<int, AsioPlaybackSource> sources_;
  std::map<int, AsioCaptureSink> sinks_;
  int nextSourceId_ = 0;
  int nextSinkId_ = 0;
  int initUsers_ = 0;
  int startUsers_ = 0;

  // Work buffers of K x maxFrames floats: the larger of the block and the stream's frames per
  // block.
  uint32_t maxFrames_ = 0;
  std::vector<float> mix_[2];
  std::vector<float> playbackPlanes_[2];
  std::vector<float> scratch_;
  std::vector<float> captureInterleaved_[2];
  std::vector<float> capturePlanes_[2];
  std::vector<float> resampledPlanes_[2];

  std::vector<ChannelRange> inputRanges_;
  std::vector<ChannelRange> outputRanges_;
  std::vector<std::shared_ptr<dsp::AudioResamplerSoX>> captureResamplers_;
  std::vector<std::shared_ptr<dsp::AudioResamplerSoX>> playbackResamplers_;
  bool resampling_ = false;
  uint64_t blocks_ = 0;  // blocks processed since the driver was started, for the frame fraction
};

// The name the channel table prints for a sample type; empty for a type without one.
std::wstring_view GetAsioSampleTypeName(asio::AsioSampleType type) noexcept;

}  // namespace media
