#pragma once
// A stretch buffer: decouples a producer and a consumer that run on different clocks. The RTP
// receiver pushes decoded audio on its socket loop's thread; the playback device pulls on its
// own thread. Samples inside are 32-bit float; every count is in frames (one sample per channel).
// The raw-pointer operations carry planar blocks: the n frames of channel 0, then of channel 1,
// and so on (for one channel the same as interleaved).
//
// Results: true when the data went in, or when the output holds buffered audio; each kind of
// buffer says exactly when it answers false.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "media/buffers/audio_buffer_ptr.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_writer.h"

namespace Media {

class ISyncStretchBuffer {
 public:
  using MessageHandler = std::function<void(const std::wstring&)>;

  ISyncStretchBuffer() = default;
  ISyncStretchBuffer(const ISyncStretchBuffer&) = delete;
  ISyncStretchBuffer& operator=(const ISyncStretchBuffer&) = delete;
  virtual ~ISyncStretchBuffer() = default;

  // A buffer in any PCM format, converted to 32-bit float first when it is not float in a layout
  // the buffer takes.
  virtual bool Push(const media::AudioBufferPtr& buffer) = 0;
  // `frames` frames written in place by `writer`.
  virtual bool Push(const StretchBufferWriter& writer, uint64_t& frames) = 0;
  // `frames` frames of float samples in planar blocks.
  virtual bool Push(const float* samples, uint64_t& frames) = 0;
  // `frames` frames of float samples in planar blocks into `destination`.
  virtual bool Pull(float* destination, uint64_t& frames) = 0;
  // The caller's buffer filled for its frame count, converted to its format.
  virtual bool Pull(const media::AudioBufferPtr& buffer) = 0;
  // Frames buffered now; takes the buffer's lock.
  virtual uint64_t GetSize() = 0;
  // Kept for the owner; no buffer calls them.
  virtual void SetMessageHandler(MessageHandler handler) = 0;
  virtual void SetErrorHandler(MessageHandler handler) = 0;
  // The current resampling ratio; 1.0 for buffers that do not resample.
  virtual double GetRatio() = 0;
  // A resampling buffer takes it as its current ratio; the others ignore it.
  virtual void SetRatio(double ratio) = 0;
  // A resampling buffer reinitialises at its next transfer on the resampling side; the others
  // ignore it.
  virtual void OnSyncError() = 0;
  // Writes the buffer's statistics text.
  virtual bool DumpStatistics(std::wostream& out) = 0;
};

// A stretch buffer that also moves single channels (one buffer per channel inside).
class IAsyncStretchBuffer : public ISyncStretchBuffer {
 public:
  struct SizeRange {
    uint64_t smallest = 0;
    uint64_t largest = 0;
  };

  virtual bool PushChannel(uint64_t channel, const float* samples, uint64_t& frames) = 0;
  virtual bool PullChannel(uint64_t channel, float* destination, uint64_t& frames) = 0;
  // The smallest and the largest fill, in frames, over the channels.
  virtual SizeRange GetSizeRange() = 0;
};

}  // namespace Media
