#pragma once
// G.726 ADPCM encoder behind the synchronous encoder interface (8000 Hz mono, 16 to 40 kbit/s).
// Encodes all the input it is given in one piece; reads 16-bit input directly and converts any
// other PCM type first. The coder's predictor runs on across calls.

#include <cstdint>
#include <memory>
#include <optional>

#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_encoder_sync.h"
#include "media/codecs/g726/codec_impl_g7xx.h"

namespace media {

class AudioEncoderSyncG726 : public IAudioStreamEncoderSync {
 public:
  class EncoderImpl : public g726::CodecImplG7XX {};

  AudioEncoderSyncG726();
  ~AudioEncoderSyncG726() override;

  void Reset() override {}
  void Restart() override {}
  void Close() override;
  // Needs a valid G726 format at 8000 Hz, mono, with G.726 parameters of a known bit rate, linear
  // coding and a frame of 1 to 8000 samples that fills whole bytes.
  bool Init(const AudioFormat& format) override;
  void ResetState() override {}
  const AudioCodecType* GetSupportedInputTypes() const override;
  // At least one frame of mono input from `pos`, whose code words fill whole bytes; the packet
  // gets room for all of them.
  bool Prepare(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) override;
  std::optional<uint64_t> GetFrameSamples() const override;
  std::optional<uint64_t> GetLookahead() const override { return 0; }
  // All the input from `pos` as one encoded frame at the packet's start. The input frames.
  uint64_t Encode(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) override;
  // The rate, or -1 when refused (the coder is then gone) or before Init.
  int SetBitrate(uint32_t bitsPerSecond) override;
  int GetBitrate() const override;
  uint64_t GetMaxFrameBytes() const override;

 private:
  std::unique_ptr<EncoderImpl> _impl;
  AudioBufferPtr _conversion;
};

}  // namespace media
