#pragma once
// A media source for the processor tests: it hands out the buffers it was given, in order, then
// empty buffers, and remembers the requests that reached it.

#include <deque>
#include <memory>
#include <vector>

#include "media/buffers/media_buffer.h"
#include "media/interfaces/media_source.h"

namespace media {

class ScriptedSource : public IMediaSource {
 public:
  void GetMediaData(MediaBuffer& buffer) override {
    ++pulls;
    buffer = MediaBuffer();
    if (buffers.empty()) return;
    buffer = buffers.front();
    buffers.pop_front();
  }
  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr&) override {
    return answerType ? type : AudioCodecType::Undefined;
  }
  VideoCodecType SetVideoOutputType(VideoCodecType type, const MediaStreamDescPtr&) override { return type; }
  uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr&) override {
    framesAsked.push_back(frames);
    return frames;
  }

  std::deque<MediaBuffer> buffers;
  std::vector<uint64_t> framesAsked;
  bool answerType = true;
  int pulls = 0;
};

}  // namespace media
