#pragma once
// The WAVE codec part of MPEG audio (layer II, or layer III) stored in the data chunk: the MPEG
// stream parser reads the chunk's frames, which the stream hands out compressed. One thread at
// a time.

#include <cstdint>

#include "media/audio_codec_type.h"
#include "media/codecs/mpeg/mpeg1_audio_stream_parser.h"
#include "media/files/wave/riff_wave_codec_part.h"

namespace media {

class RiffWaveMpeg1SpecificPart final : public RiffWaveCodecSpecificPart {
 public:
  // Makes the parser over the file's data chunk.
  explicit RiffWaveMpeg1SpecificPart(RiffWaveAudioFile& file);

  // Opens the parser and registers the stream; fails when the frames' rate or channels are not
  // the "fmt " chunk's.
  bool Init() override;
  bool Rewind() override { return _parser && _parser->Seek(0); }
  bool Seek(int64_t sample) override;
  AudioBufferPtr ReadNext() override;
  double GetPrerollSeconds() const override;
  uint64_t GetPosition() const override;
  uint64_t GetFrameSamples() const override;

 private:
  // The file is open and the stream registered.
  bool IsStreaming() const noexcept;

  uint32_t _sampleRate = 0;
  uint32_t _channels = 0;
  AudioCodecType _codecType = AudioCodecType::Undefined;
  Mpeg1AudioStreamParserPtr _parser;
};

}  // namespace media
