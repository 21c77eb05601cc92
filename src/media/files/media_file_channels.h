#pragma once
// The record of one stream of a media file, which is also that stream's own media source: what
// the file holds (stored format, read position, duration), what the file's reads deliver
// (source format), what the consumer asked for (streaming format, delivered position, streaming
// duration), the conversion chain and pre-roller behind it, and the stream's description. The
// file keeps each record in its audio or video list; the stream's chain holds the record as its
// upstream source, so the file empties the records (which also forgets the file) before it lets
// them go. Records answer only the source query. One thread at a time (the file's).

#include <cstdint>
#include <memory>

#include "media/audio_format.h"
#include "media/interfaces/media_source.h"
#include "media/interfaces/preroll_processors.h"
#include "media/time/media_time.h"
#include "media/time/sample_counter.h"
#include "media/video/video_format.h"

namespace media {

class MediaFile;

// The fields both kinds of record hold: formats of one media type and positions in its time.
template <typename Format, typename Time, typename PrerollProcessor>
struct MediaFileStreamRecord {
  std::shared_ptr<Format> StoredFormat;     // the stream as the file holds it
  Time ReadPosition;                        // the next sample or frame the file reads
  Time Duration;                            // the stream's length
  std::shared_ptr<Format> SourceFormat;     // what the file's reads deliver
  std::shared_ptr<Format> StreamingFormat;  // what the consumer asked for
  Time DeliveredPosition;                   // the end of the last buffer handed out
  Time StreamingDuration;                   // the length at the streaming rate
  Time QueuedEnd;                           // the end of the last buffer pulled; cleared: none
  MediaSourcePtr ChainOutput;               // the conversion chain's last link; empty until set up
  std::shared_ptr<PrerollProcessor> Preroller;  // empty when none
  MediaStreamDescPtr Stream;                    // named by the stream id given at set-up

  // Forgets what set-up made: the chain, the pre-roller, the streaming format and positions and
  // the description.
  void ClearStreaming() noexcept {
    ChainOutput.reset();
    Preroller.reset();
    StreamingFormat.reset();
    DeliveredPosition = {};
    StreamingDuration = {};
    QueuedEnd = {};
    Stream.reset();
  }
};

class MediaFileAudioChannel : public IMediaSource,
                              public MediaFileStreamRecord<AudioFormat, SampleCounter, IAudioPcmPrerollProcessor> {
 public:
  MediaFileAudioChannel(MediaFile* owner, uint64_t index) noexcept : _owner(owner), _index(index) {}

  // A buffer of the file's next read of this stream, carrying the stream's description; the
  // empty buffer once the record was emptied, marked as the end of the data when a read finds
  // none.
  void GetMediaData(MediaBuffer& buffer) override;
  // Both arguments are ignored: the streaming format's type (Undefined without one).
  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) override;
  VideoCodecType SetVideoOutputType(VideoCodecType, const MediaStreamDescPtr&) override {
    return VideoCodecType::Undefined;
  }
  // Stores and answers the count for this stream's description; 0 for any other.
  uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) override;

  // Forgets the formats, positions, chain, pre-roller, description and the file.
  void Empty() noexcept;
  uint64_t GetIndex() const noexcept { return _index; }

  uint64_t FramesPerBuffer = 0;  // 0: the file's default

 private:
  MediaFile* _owner;
  uint64_t _index;
};

class MediaFileVideoChannel : public IMediaSource,
                              public MediaFileStreamRecord<VideoFormat, MediaTime, IVideoPrerollProcessor> {
 public:
  MediaFileVideoChannel(MediaFile* owner, uint64_t index) noexcept : _owner(owner), _index(index) {}

  void GetMediaData(MediaBuffer& buffer) override;
  AudioCodecType SetAudioOutputType(AudioCodecType, const MediaStreamDescPtr&) override {
    return AudioCodecType::Undefined;
  }
  VideoCodecType SetVideoOutputType(VideoCodecType type, const MediaStreamDescPtr& stream) override;
  uint64_t SetFramesPerBuffer(uint64_t, const MediaStreamDescPtr&) override { return 0; }

  void Empty() noexcept;
  uint64_t GetIndex() const noexcept { return _index; }

 private:
  MediaFile* _owner;
  uint64_t _index;
};

using MediaFileAudioChannelPtr = std::shared_ptr<MediaFileAudioChannel>;
using MediaFileVideoChannelPtr = std::shared_ptr<MediaFileVideoChannel>;

}  // namespace media
