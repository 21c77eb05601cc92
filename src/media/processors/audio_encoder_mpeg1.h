#pragma once
// The stream encoder for MPEG audio: layer II (MP2) and layer III (MP3) over the MPEG encoders of
// the codecs folder, each codec frame's bytes handed on as one buffer.

#include <cstdint>
#include <memory>

#include "media/codecs/mpeg/mpeg_encoder.h"
#include "media/processors/audio_encoder_base.h"

namespace media {

class AudioEncoderMpeg1 final : public AudioEncoderBase {
 public:
  void CloseCodec() override;
  // Sets the encoder up from the compressed format: its rate (one the MPEG encoders take), its
  // channels (single-channel mode for one), its layer, and from its MPEG parameters (or 192 kbit/s,
  // joint stereo, no flags) the bit rate of the layer's table, the mode and the header flags, at
  // constant bit rate.
  bool OpenCodec(const AudioFormatPtr& format) override;
  void RestartCodec() override;
  // PCM64Float, PCM16Fixed.
  const AudioCodecType* GetEncodeTypes() const override;
  uint64_t EncodeFrames(AudioBuffer& input, uint64_t first) override;
  AudioBufferPtr TakeEncoded() override;

  // The settings the encoder was last opened with.
  const MPEG::EncoderParams* GetEncoderParams() const { return _encoder ? &_encoder->GetParams() : nullptr; }
  uint64_t GetSamplesPerFrame() const noexcept { return _samplesPerFrame; }

 private:
  std::unique_ptr<MPEG::Encoder> _encoder;
  uint64_t _samplesPerFrame = 0;
  // The buffer the encoded bytes are collected in until it is handed on.
  AudioBufferPtr _pending;
};

}  // namespace media
