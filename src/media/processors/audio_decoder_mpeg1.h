#pragma once
// The stream decoder for MPEG audio (MP2, MP3) over the MPEG decoder of the codecs folder. A
// stream joined after the first one in another channel count or rate (files put end to end) is
// decoded in turn and converted to the first one's layout.

#include <memory>
#include <span>
#include <vector>

#include "media/codecs/mpeg/mpeg_decoder.h"
#include "media/processors/audio_decoder_base.h"
#include "media/processors/joined_stream_converter.h"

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
  // The layout of decoded samples: rate and channels.
  struct Layout {
    uint32_t rate = 0;
    uint32_t channels = 0;
    bool operator==(const Layout&) const = default;
  };

  // One decode call into `region` (room for `frames` frames of `channels`, the target's
  // channel count, which fixes the decode form); `layout` is what the samples written are in.
  // The frames written.
  uint64_t DecodeInto(std::span<uint8_t> region, uint64_t frames, uint32_t channels, AudioCodecType type,
                      Layout& layout);
  // The frames the decoder read and gave no samples for since the last take.
  uint64_t TakeNotDecoded();
  // Samples of a layout other than the target's, decoded into `samples`, go to the converter
  // (after the time the decoder read without samples, at another rate); false when they cannot.
  bool Convert(const uint8_t* samples, uint64_t frames, const Layout& layout, const Layout& target,
               AudioCodecType type);

  std::unique_ptr<MPEG::Decoder> _decoder;
  uint64_t _notDecodedTaken = 0;
  bool _inputEnded = false;
  // The rate of the buffers decoded into, from the last DecodeFrames.
  uint32_t _outputRate = 0;
  JoinedStreamConverter _joined;
  // Decoded samples of a joined stream, before conversion.
  std::vector<uint8_t> _joinedSamples;
};

}  // namespace media
