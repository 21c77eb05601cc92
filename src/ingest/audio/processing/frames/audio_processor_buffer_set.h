#pragma once
// One frame of an audio processor's work: the capture (near-end), render (far-end) and output
// signals, each as planar float planes of one frame in the format the module works it in
// (ModuleFormat: the caller's, or its channels at the capture rate). The caller's capture fills
// it a piece at a time, counted in frames at the capture rate; the far end comes whole from the
// processor's far-end queue once the frame is full, and the output it holds goes whole to the
// processor's output queue when the set's turn to fill comes again. Made when the formats are
// set; filling and copying through allocate nothing.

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
    media::AudioFormat format;  // the format the module works it in (rate and channels count)
    media::AudioBufferPtr buffer;
    std::vector<float*> planes;

    uint32_t Channels() const { return static_cast<uint32_t>(planes.size()); }
    uint32_t Rate() const { return format.GetSampleFreq(); }

    // Planes of `ms` milliseconds, at least one processed frame, in `format`, silent
    // (allocates); none when the format is not valid PCM.
    static Signal Make(const media::AudioFormat& format, int32_t ms);
  };

  // Buffers of `frameMs` milliseconds, at least one processed frame, in the module's format for
  // each of the caller's formats. A signal whose format is not valid PCM has no planes.
  AudioProcessorBufferSet(const media::AudioFormat& capture, const media::AudioFormat& render,
                          const media::AudioFormat& output, int32_t frameMs);
  AudioProcessorBufferSet(const AudioProcessorBufferSet&) = delete;
  AudioProcessorBufferSet& operator=(const AudioProcessorBufferSet&) = delete;

  // Whether the set was made for these formats of the caller's.
  bool IsFor(const media::AudioFormat& capture, const media::AudioFormat& render,
             const media::AudioFormat& output) const;

  // `count` frames of the caller's capture from `callerStart` into the frame from `frameStart`.
  void FillCapture(const media::AudioBuffer& capture, uint64_t callerStart, uint64_t frameStart, uint64_t count);

  // The frame's capture unprocessed in its output (see CopyThroughPlanes).
  void CopyThrough();
  // The capture of `other`, a set of the same formats, unprocessed in this set's output; `other`
  // is only read.
  void CopyThroughFrom(const AudioProcessorBufferSet& other);
  void SilenceOutput();

  const Signal& Capture() const { return _capture; }
  const Signal& Render() const { return _render; }
  Signal& Render() { return _render; }
  const Signal& Output() const { return _output; }
  // Samples per plane of one processed frame at the signal's rate.
  static uint64_t FrameSamples(const Signal& signal);

 private:
  // The caller's formats the set was made for.
  media::AudioFormat _callerRender;
  media::AudioFormat _callerOutput;
  Signal _capture;
  Signal _render;
  Signal _output;
};

}  // namespace Media::AudioProcessing
