#pragma once
// A media file as its consumer sees it: a positionable source over one open file that finds the
// file's streams, converts each into the form its consumer asks for and hands the buffers of all
// streams out in time order. Answers the source, positionable, positionable-source and
// media-file queries. One thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "media/audio_format.h"
#include "media/interfaces/positionable.h"
#include "media/metadata/media_metadata_interface.h"
#include "media/video/video_format.h"

namespace media {

class IMediaFile : public IPositionableMediaSource {
 public:
  IMediaFile* AsMediaFile() override { return this; }

  virtual const std::wstring& GetName() const = 0;
  virtual uint64_t GetFileSize() const = 0;
  // The file's last-write time: 100 ns units since 1601.
  virtual uint64_t GetFileTime() const = 0;
  virtual MediaMetadataPtr GetMetadata() const = 0;
  // Audio streams for MediaType::Audio, video streams for MediaType::Video, 0 otherwise.
  virtual uint64_t GetStreamCount(MediaType type) const = 0;
  // A stream as the file holds it; empty for an index out of range.
  virtual AudioFormatPtr GetAudioStreamFormat(uint64_t index) const = 0;
  virtual VideoFormatPtr GetVideoStreamFormat(uint64_t index) const = 0;
  // Puts a conversion chain behind the stream so that it comes in `format`, as the stream named
  // `streamId`.
  virtual bool SetupAudioStreaming(uint64_t index, const AudioFormatPtr& format, const std::wstring& streamId) = 0;
  virtual bool SetupVideoStreaming(uint64_t index, const VideoFormatPtr& format, const std::wstring& streamId) = 0;
  // The format asked for at set-up; empty before it or out of range.
  virtual AudioFormatPtr GetAudioStreamingFormat(uint64_t index) const = 0;
  virtual VideoFormatPtr GetVideoStreamingFormat(uint64_t index) const = 0;
  // A stream's length at its own rate; cleared out of range.
  virtual SampleCounter GetAudioStreamDuration(uint64_t index) const = 0;
  virtual MediaTime GetVideoStreamDuration(uint64_t index) const = 0;
  // The length at the streaming rate.
  virtual SampleCounter GetAudioStreamingDuration(uint64_t index) const = 0;
  virtual MediaTime GetVideoStreamingDuration(uint64_t index) const = 0;
  // The end of the stream's last delivered buffer, at the streaming rate.
  virtual SampleCounter GetAudioStreamingPosition(uint64_t index) const = 0;
  virtual MediaTime GetVideoStreamingPosition(uint64_t index) const = 0;
  // The end of the last delivered buffer, in seconds.
  virtual double GetPosition() const = 0;
  virtual void SetDefaultFramesPerBuffer(uint64_t frames) = 0;
};

using MediaFilePtr = std::shared_ptr<IMediaFile>;

}  // namespace media
