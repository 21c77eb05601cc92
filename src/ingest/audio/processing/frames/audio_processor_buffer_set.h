#pragma once
// One frame of an audio processor's work: the capture (near-end), render (far-end) and output
// signals, each as planar float planes of one frame in its own format. The caller's buffers pass
// through it a few milliseconds at a time: what comes in fills the frame, and the output that
// goes out in exchange is what the frame held before, so the output is one set-turn late. Made
// when the formats are set; exchanging and copying through allocate nothing.

#include <cstdint>
#include <vector>

#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace Media::AudioProcessing {

class AudioProcessorBufferSet {
 public:
  // The length of a processed frame: the module takes 10 ms.
  static constexpr int32_t kFrameMs = 10;

  // One signal of the set: a planar float buffer and its plane pointers.
  struct Signal {
    media::AudioFormat format;  // the caller's format (rate and channels count)
    media::AudioBufferPtr buffer;
    std::vector<float*> planes;

    uint32_t Channels() const { return static_cast<uint32_t>(planes.size()); }
    uint32_t Rate() const { return format.GetSampleFreq(); }
  };

  // Buffers of `frameMs` milliseconds, at least one processed frame, in each format. A signal
  // whose format is not valid PCM has no planes.
  AudioProcessorBufferSet(const media::AudioFormat& capture, const media::AudioFormat& render,
                          const media::AudioFormat& output, int32_t frameMs);
  AudioProcessorBufferSet(const AudioProcessorBufferSet&) = delete;
  AudioProcessorBufferSet& operator=(const AudioProcessorBufferSet&) = delete;

  // Whether the set was made for these formats.
  bool IsFor(const media::AudioFormat& capture, const media::AudioFormat& render,
             const media::AudioFormat& output) const;

  // The caller's buffers hold `leftMs` milliseconds still to be processed, at their end. The
  // first `takenMs` of them go into the frame at `filledMs`, and the output held there goes out
  // to the same place of `output` (which may be `capture`: it is read first). Counted in frames
  // of each buffer's own rate; positions taken from the end of the caller's buffers and of the
  // frame, so that the pieces of a request join without gap or overlap at any rate.
  void Exchange(const media::AudioBuffer& capture, const media::AudioBuffer& render, media::AudioBuffer& output,
                int32_t leftMs, int32_t filledMs, int32_t takenMs);

  // The frame's capture unprocessed in its output (see CopyThroughPlanes).
  void CopyThrough();
  // The capture of `other`, a set of the same formats, unprocessed in this set's output; `other`
  // is only read.
  void CopyThroughFrom(const AudioProcessorBufferSet& other);
  void SilenceOutput();

  const Signal& Capture() const { return _capture; }
  const Signal& Render() const { return _render; }
  const Signal& Output() const { return _output; }
  // Samples per plane of one processed frame at the signal's rate.
  static uint64_t FrameSamples(const Signal& signal);

 private:
  Signal _capture;
  Signal _render;
  Signal _output;
};

}  // namespace Media::AudioProcessing
