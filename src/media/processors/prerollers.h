#pragma once
// The pre-rollers: a link right behind a stream's decoder (or its own source) that hides
// everything before a wanted position, so that after a file is positioned somewhat early its
// consumer's first buffer starts exactly there. The audio pre-roller cuts PCM to the sample; the
// video pre-roller drops whole pictures. Unarmed (no position) every buffer passes. One thread
// at a time.

#include <cstdint>
#include <limits>

#include "media/interfaces/preroll_processors.h"
#include "media/processors/processor_link.h"

namespace media {

// What both pre-rollers share: requests pass upstream, the position arms and disarms.
template <typename Interface, MediaType Kind>
class Preroller : public Interface {
 public:
  static constexpr int64_t kNoPosition = std::numeric_limits<int64_t>::min();

  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) override {
    return _link.Source ? _link.Source->SetAudioOutputType(type, stream) : AudioCodecType::Undefined;
  }
  VideoCodecType SetVideoOutputType(VideoCodecType type, const MediaStreamDescPtr& stream) override {
    return _link.Source ? _link.Source->SetVideoOutputType(type, stream) : VideoCodecType::Undefined;
  }
  uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) override {
    return _link.Source ? _link.Source->SetFramesPerBuffer(frames, stream) : 0;
  }
  void Clear() override {
    _link = {};
    Reset();
  }
  void Reset() override { _position = kNoPosition; }
  void SetPrerollPosition(int64_t position) override {
    Reset();
    _position = position;
  }
  void Connect(MediaSourcePtr source) override {
    _link.Source.reset();
    Reset();
    _link.Source = std::move(source);
  }
  MediaSourcePtr GetSource() const override { return _link.Source; }
  void SetStreamDesc(const MediaStreamDescPtr& stream, MediaType kind) override {
    if (kind == Kind) _link.Stream = stream;
  }

 protected:
  ProcessorLink _link;
  int64_t _position = kNoPosition;
};

class AudioPcmPreroller final : public Preroller<IAudioPcmPrerollProcessor, MediaType::Audio> {
 public:
  // Drops the buffers of its stream that end at or before the position and cuts the one that
  // straddles it; other buffers pass.
  void GetMediaData(MediaBuffer& buffer) override;
};

class VideoPreroller final : public Preroller<IVideoPrerollProcessor, MediaType::Video> {
 public:
  // Drops the pictures of its stream whose frame number is below the position.
  void GetMediaData(MediaBuffer& buffer) override;
};

}  // namespace media
