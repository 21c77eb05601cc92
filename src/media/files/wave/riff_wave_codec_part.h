#pragma once
// What a RIFF WAVE media file leaves to the coding of its data chunk: registering the file's one
// audio stream, reading it buffer by buffer, seeking and telling positions. The PCM part reads
// samples, the MPEG part frames of MPEG audio. A part belongs to its file, which outlives it;
// one thread at a time (the file's).

#include <cstdint>

#include "media/buffers/audio_buffer_ptr.h"

namespace media {

class RiffWaveAudioFile;

class RiffWaveCodecSpecificPart {
 public:
  explicit RiffWaveCodecSpecificPart(RiffWaveAudioFile& file) noexcept : _file(file) {}
  virtual ~RiffWaveCodecSpecificPart() = default;
  RiffWaveCodecSpecificPart(const RiffWaveCodecSpecificPart&) = delete;
  RiffWaveCodecSpecificPart& operator=(const RiffWaveCodecSpecificPart&) = delete;

  // Checks the data's format and registers the stream with the file.
  virtual bool Init() = 0;
  // Back to the first sample.
  virtual bool Rewind() = 0;
  // To the sample (a PCM position must lie inside the data or at its end).
  virtual bool Seek(int64_t sample) = 0;
  // The next buffer of the stream, time-stamped; empty at the end or on a failed read.
  virtual AudioBufferPtr ReadNext() = 0;
  // How much earlier than a position reading must start for it to come out settled.
  virtual double GetPrerollSeconds() const = 0;
  virtual uint64_t GetPosition() const = 0;
  // Samples one read unit holds: 1 for PCM, a frame's for MPEG.
  virtual uint64_t GetFrameSamples() const = 0;

  // The file's index of the stream the part registered.
  uint64_t GetStreamIndex() const noexcept { return _streamIndex; }

 protected:
  RiffWaveAudioFile& _file;
  uint64_t _streamIndex = ~uint64_t{0};
};

}  // namespace media
