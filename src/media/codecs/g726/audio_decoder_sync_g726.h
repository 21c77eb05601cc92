#pragma once
// G.726 ADPCM decoder behind the synchronous decoder interface (8000 Hz mono). Writes mono
// 16-bit output directly and converts into any other PCM output through a 16-bit buffer. A
// packet must be whole code words; the coder's predictor runs on across packets.

#include <cstdint>
#include <memory>

#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_decoder_sync.h"
#include "media/codecs/g726/codec_impl_g7xx.h"

namespace media {

class AudioDecoderSyncG726 : public IAudioStreamDecoderSync {
 public:
  class DecoderImpl : public g726::CodecImplG7XX {};

  AudioDecoderSyncG726();
  ~AudioDecoderSyncG726() override;

  // The same checks as the encoder's Init.
  bool Init(const AudioFormat& format) override;
  void Reset() override {}
  const AudioCodecType* GetSupportedOutputTypes() const override;
  // The code words in `size` bytes; 0 when they are not whole code words.
  uint64_t GetPacketSamples(const uint8_t* data, uint64_t size) const override;
  uint32_t GetPacketChannels(const uint8_t*, uint64_t) const override { return 1; }
  uint64_t GetFrameSamples() const override;
  // The output grows to hold the packet's samples from `pos`.
  uint64_t Decode(std::shared_ptr<AlignedMemoryBuffer> packet, AudioBuffer& output, uint64_t pos) override;

 private:
  std::unique_ptr<DecoderImpl> _impl;
  AudioBufferPtr _conversion;
};

}  // namespace media
