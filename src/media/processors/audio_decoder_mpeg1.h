#pragma once
// The stream decoder for MPEG audio (MP2, MP3) over the MPEG decoder of the codecs folder.

#include <memory>

#include "media/codecs/mpeg/mpeg_decoder.h"
#include "media/processors/audio_decoder_base.h"

namespace media {

class AudioDecoderMpeg1 final : public AudioDecoderBase {
 public:
  AudioDecoderMpeg1();

  void ResetCodec() override;
  // PCM64Float, PCM32Float, PCM32Fixed, PCM16Fixed.
  const AudioCodecType* GetDecodeTypes() const override;
  void PutInput(const AudioBuffer& input) override;
  void EndInput() override;
  uint64_t DecodeFrames(AudioBuffer& target, uint64_t first, uint64_t frames, AudioCodecType type) override;
  uint64_t TakeFramesNotDecoded() override;

 private:
  std::unique_ptr<MPEG::Decoder> _decoder;
  uint64_t _notDecodedTaken = 0;
};

}  // namespace media
