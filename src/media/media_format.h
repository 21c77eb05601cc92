#pragma once
// Base of the audio and video formats. Every format object holds one use of the media library,
// so the library's tables exist while any format does.

#include "media/impl/library_init_term.h"
#include "media/media_type.h"

namespace JSON {
class Value;
}

namespace media {

class AudioFormat;
class VideoFormat;

class MediaFormat : public impl::LibraryInitTerm {
 public:
  virtual ~MediaFormat() = default;

  MediaType GetMediaType() const noexcept { return _mediaType; }

  // Writes "MediaType" with the type's name into `json` (an object).
  virtual void ToJson(JSON::Value& json) const;
  // True when "MediaType" (absent: "Undefined") names this object's media type; changes nothing.
  virtual bool FromJson(const JSON::Value& json);

  virtual const AudioFormat* AsAudioFormat() const { return nullptr; }
  virtual AudioFormat* AsAudioFormat() { return nullptr; }
  virtual const VideoFormat* AsVideoFormat() const { return nullptr; }
  virtual VideoFormat* AsVideoFormat() { return nullptr; }

 protected:
  explicit MediaFormat(MediaType type) noexcept : _mediaType(type) {}
  MediaFormat(const MediaFormat&) = default;
  MediaFormat& operator=(const MediaFormat&) = default;

  MediaType _mediaType;
};

}  // namespace media
