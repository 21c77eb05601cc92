#pragma once
// The common object of the media files: a media source over one open file that finds the
// file's streams, keeps a record of each, its metadata and the state of delivery, and reads the
// file's bytes for its format parts. A subclass (a RIFF WAVE or MPEG audio file) builds its own
// state, then runs Open, which parses the file through the subclass's operations. Log lines
// and the GetMediaData statistic are written only when the log streams "MediaFile" and
// "MediaFile-Stat" are on. No lock: one thread at a time (the consumer that pulls and
// positions it).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/fs/ifs.h"
#include "foundation/statistics/interval_statistic.h"
#include "media/buffers/media_buffer.h"
#include "media/files/media_file_channels.h"
#include "media/files/media_queue_elem.h"
#include "media/impl/library_init_term.h"
#include "media/impl/usage_count.h"
#include "media/interfaces/abstract_file_reader.h"
#include "media/interfaces/media_file_interface.h"
#include "media/processors/buffer_pts_checker.h"

class IDebugLog;

namespace media {

class MediaFile : public impl::LibraryInitTerm, public IMediaFile, public IAbstractFileReader {
 public:
  // Marks an index that was not given.
  static constexpr uint64_t kNoIndex = ~uint64_t{0};
  // The buffer length of a stream when neither it nor the file asks for one.
  static constexpr uint64_t kFallbackFramesPerBuffer = 4096;

  ~MediaFile() override;
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // Whether Open succeeded.
  bool IsOpened() const noexcept { return _opened; }

  const std::wstring& GetName() const override { return _name; }
  uint64_t GetFileSize() const override { return _fileSize; }
  uint64_t GetFileTime() const override { return _fileTime; }
  MediaMetadataPtr GetMetadata() const override { return _metadata; }
  uint64_t GetStreamCount(MediaType type) const override;
  AudioFormatPtr GetAudioStreamFormat(uint64_t index) const override;
  VideoFormatPtr GetVideoStreamFormat(uint64_t index) const override;
  AudioFormatPtr GetAudioStreamingFormat(uint64_t index) const override;
  VideoFormatPtr GetVideoStreamingFormat(uint64_t index) const override;
  SampleCounter GetAudioStreamDuration(uint64_t index) const override;
  MediaTime GetVideoStreamDuration(uint64_t index) const override;
  SampleCounter GetAudioStreamingDuration(uint64_t index) const override;
  MediaTime GetVideoStreamingDuration(uint64_t index) const override;
  SampleCounter GetAudioStreamingPosition(uint64_t index) const override;
  MediaTime GetVideoStreamingPosition(uint64_t index) const override;
  double GetPosition() const override { return _position; }
  void SetDefaultFramesPerBuffer(uint64_t frames) override { _defaultFramesPerBuffer = frames; }

  // Streaming: a conversion chain behind a stream, with a pre-roller where the stream is PCM
  // (right after its decoder or its own source), so that it comes in the wanted format.
  bool SetupAudioStreaming(uint64_t index, const AudioFormatPtr& format, const std::wstring& streamId) override;
  bool SetupVideoStreaming(uint64_t index, const VideoFormatPtr& format, const std::wstring& streamId) override;
  // The streaming format's type of the stream of that description (the type asked for is not
  // used); Undefined when none matches.
  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) override;
  VideoCodecType SetVideoOutputType(VideoCodecType type, const MediaStreamDescPtr& stream) override;
  // The buffer length of the audio stream of that description, as its chain takes it (the
  // file's default when the chain answers 0); 0 when none matches.
  uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) override;
  // The next buffer of any set-up stream in time order; the empty buffer at the end of all of
  // them (or after 10 rounds that queued nothing).
  void GetMediaData(MediaBuffer& buffer) override;

  // Positioning: the file seeks its pre-roll earlier than asked and each stream's pre-roller
  // drops what lies before the position.
  bool SetPositionByVideoTime(const MediaTime& time) override;
  bool SetPositionBySamples(const SampleCounter& position) override;
  bool SetPositionBySeconds(double seconds) override;
  // The longest stream in seconds; -9999.0 without one.
  double GetDuration() override;

  // The file's bytes. BeginRead and EndRead do nothing.
  void BeginRead() override {}
  void EndRead() override {}
  bool IsOpen() const override { return _file != nullptr; }
  bool Seek(int64_t offset, uint32_t origin, uint64_t& newPosition) override;
  int64_t Tell() override;
  bool Read(void* buffer, uint32_t count, uint32_t& done) override;

 protected:
  // Takes the file (it is closed and deleted with the media file) and the name; does not open.
  MediaFile(std::unique_ptr<fs::IFile> file, std::wstring name);

  // The open sequence, run by each subclass's constructor once its own state is built: fresh
  // metadata, the file's time and size (an empty file does not open), ParseFile, OnParsed,
  // RewindToData. Sets and answers the opened flag.
  bool Open();
  // Drops the streams (their records emptied first, which breaks the ownership cycle with their
  // chains), the media queue and the metadata; file size and time become 0.
  void ClearStreams();

  // --- What a subclass supplies or may replace ---

  // Finds the streams (AddAudioChannel) and prepares reading; false when the file is not one of
  // the subclass's.
  virtual bool ParseFile() = 0;
  virtual MediaFileAudioChannelPtr CreateAudioChannel(uint64_t index);
  virtual MediaFileVideoChannelPtr CreateVideoChannel(uint64_t index);
  virtual void OnParsed() {}
  // Puts reading at the start of the stream data.
  virtual void RewindToData() = 0;
  virtual bool CanStreamAudio(uint64_t) { return true; }
  // The last step of setting a stream up.
  virtual bool PrepareAudioStreaming(uint64_t index) = 0;
  virtual bool CanStreamVideo(uint64_t) { return true; }
  virtual bool PrepareVideoStreaming(uint64_t) { return true; }
  // The next buffer of the stream in its source format, time-stamped; empty at the end or on
  // failure.
  virtual AudioBufferPtr ReadAudio(uint64_t index) = 0;
  virtual VideoBufferPtr ReadVideo(uint64_t) { return {}; }
  virtual bool SeekVideoTime(const MediaTime& time) { return DoSeekSeconds(time.ToSeconds()); }
  virtual bool SeekSamples(const SampleCounter& position) { return DoSeekSeconds(position.ToSeconds()); }
  virtual bool SeekSeconds(double seconds) { return DoSeekSeconds(seconds); }
  virtual bool DoSeekSeconds(double seconds) = 0;
  // How much earlier than a wanted position the file seeks.
  virtual double GetSeekPreroll(double) { return 0.0; }
  virtual MediaTime AlignVideoTime(const MediaTime& time) { return time; }
  virtual SampleCounter AlignSamplePosition(const SampleCounter& position) { return position; }
  virtual double AlignSeconds(double seconds) { return seconds; }

  // For ParseFile: a new audio stream whose stored and source formats are `format` and whose
  // read position and duration are {0, its rate}; its index, or kNoIndex without a format.
  uint64_t AddAudioChannel(const AudioFormatPtr& format);
  // The record at `index` of _audioStreams or _videoStreams; null out of range.
  template <typename Streams>
  static auto* StreamAt(const Streams& streams, uint64_t index) noexcept {
    return index < streams.size() ? streams[index].get() : nullptr;
  }
  // A stream's buffer length: `frames` when not 0, else the file's default, else the fallback.
  uint64_t FramesPerBufferOr(uint64_t frames) const noexcept {
    return frames != 0 ? frames : _defaultFramesPerBuffer != 0 ? _defaultFramesPerBuffer : kFallbackFramesPerBuffer;
  }

  // Positions audio stream `index` at `target` (at the stream's rate): `seek` gets the target cut
  // to the stream's length, and when it succeeds the stream's read and delivered positions take
  // the target. False for a stream that does not exist or a target at another rate.
  template <typename Seek>
  bool SeekAudioStream(uint64_t index, const SampleCounter& target, Seek&& seek) {
    if (index >= _audioStreams.size()) return false;
    MediaFileAudioChannel& stream = *_audioStreams[index];
    if (target.Rate != stream.Duration.Rate) return false;
    if (!seek(std::min(target.Samples, stream.Duration.Samples))) return false;
    stream.ReadPosition.AssignRescaled(target);
    stream.DeliveredPosition.AssignRescaled(target);
    return true;
  }

  // Whether the log stream "MediaFile" is on.
  bool IsVerbose() const noexcept { return _verbose; }
  // Writes the line at the level when the log stream "MediaFile" is on.
  void LogLine(int level, std::wstring text) const;
  // "MediaFile: Audio[<index>]: <word> format: <text>" (or "Video["), "<null>" without a format.
  void LogStreamFormat(MediaType kind, uint64_t index, const wchar_t* word, const MediaFormat* format) const;
  // Marks the start and the end of a GetMediaData call in the statistic, when it is on.
  void BeginGetMediaData();
  void EndGetMediaData();

  std::vector<MediaFileAudioChannelPtr> _audioStreams;
  std::vector<MediaFileVideoChannelPtr> _videoStreams;
  MediaMetadataPtr _metadata;
  // The delivery state: the queue of buffers waiting, the end time of the last delivered buffer,
  // the checker of successive buffers and the last delivered buffer.
  MediaQueue _queue;
  double _position = 0.0;
  BufferPtsChecker _ptsChecker;
  MediaBuffer _lastDelivered;
  uint64_t _defaultFramesPerBuffer = kFallbackFramesPerBuffer;

 private:
  friend class MediaFileAudioChannel;
  friend class MediaFileVideoChannel;

  // A position asked for, in seconds and, when it was given so, as a sample counter or a video
  // time (rate or base 0 otherwise), from which each pre-roller's position is taken.
  struct AlignedPosition {
    double Seconds = 0.0;
    SampleCounter Samples;
    MediaTime Time;
  };

  bool BuildAudioChain(const MediaFileAudioChannelPtr& stream);
  bool BuildVideoChain(const MediaFileVideoChannelPtr& stream);
  void LogSetup(MediaType kind, uint64_t index, bool ok, const std::wstring& streamId) const;
  // Pulls buffers from the streams' chains into the queue and takes its head into `buffer`.
  void FillMediaQueue(MediaBuffer& buffer);
  bool AnyStreamNeedsData(int64_t head) const;
  void PullAudio(bool repeating);
  void PullVideo(bool repeating);
  // The seek's target: `seconds` less the file's pre-roll, not below 0.
  double SeekTarget(double seconds);
  // The position at an audio stream's `rate` or in a video stream's `base`; false when it does not
  // fit there.
  static bool AudioPositionAt(const AlignedPosition& position, uint32_t rate, SampleCounter& at);
  static bool VideoPositionAt(const AlignedPosition& position, const TimeBase& base, MediaTime& at);
  // Whether the aligned position lies past the end of every stream that has a length (at none
  // of them, when none has one).
  bool IsPastTheEnd(const AlignedPosition& position) const;
  // After a successful seek: the queue emptied, the chains reset and the pre-rollers armed.
  void RestartStreams(const AlignedPosition& position);
  void LogPositioning(const wchar_t* word, double seconds, bool ok) const;

  impl::UsageCount _usageCount;
  std::shared_ptr<IDebugLog> _log;
  bool _verbose = false;
  bool _statistics = false;
  IntervalStatistic _statistic;
  std::unique_ptr<fs::IFile> _file;
  std::wstring _name;
  uint64_t _fileSize = 0;
  uint64_t _fileTime = 0;
  bool _opened = false;
};

}  // namespace media
