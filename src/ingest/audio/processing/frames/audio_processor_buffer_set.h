#pragma once
// One frame of an audio processor's work: the capture (near-end), render (far-end) and output
// signals, each as planar float planes of one frame in its own format. The caller's buffers pass
// through it a piece at a time, counted in frames: what comes in fills the frame, and the output
// that goes out in exchange is what the frame held before, so the output is one set-turn late.
// Made when the formats are set; exchanging and copying through allocate nothing.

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

  // Where one piece of a caller's buffers meets the frame, in frames at the capture rate: the
  // piece starts at `callerStart` of the caller's capture buffer and at `frameStart` of the
  // frame, and is `count` frames long.
  struct Piece {
    uint64_t callerStart = 0;
    uint64_t frameStart = 0;
    uint64_t count = 0;
  };

  // The piece of the caller's buffers goes into the frame, and the output held at its place in
  // the frame goes out to the same place of `output` (which may be `capture`: it is read
  // first). A signal at another rate, or a caller buffer of another length than the capture
  // buffer, takes the piece scaled to its own frames, so that the pieces of a buffer join
  // without gap or overlap.
  void Exchange(const media::AudioBuffer& capture, const media::AudioBuffer& render, media::AudioBuffer& output,
                const Piece& piece);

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
