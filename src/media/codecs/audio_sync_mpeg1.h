#pragma once
// Placeholders for MP2 and MP3 behind the synchronous codec interfaces: they accept any format
// and encode or decode nothing. MPEG audio is encoded and decoded by the MPEG encoder and
// decoder wrappers that the audio logger and the stream processors use.

#include "media/codecs/audio_stream_decoder_sync.h"
#include "media/codecs/audio_stream_encoder_sync.h"

namespace media {

class AudioEncoderSyncMpeg1 : public IAudioStreamEncoderSync {
 public:
  void Reset() override {}
  void Restart() override {}
  void Close() override {}
  bool Init(const AudioFormat&) override { return true; }
  void ResetState() override {}
  const AudioCodecType* GetSupportedInputTypes() const override { return nullptr; }
  bool Prepare(std::shared_ptr<AlignedMemoryBuffer>, AudioBuffer&, uint64_t) override { return true; }
  std::optional<uint64_t> GetFrameSamples() const override { return std::nullopt; }
  std::optional<uint64_t> GetLookahead() const override { return std::nullopt; }
  uint64_t Encode(std::shared_ptr<AlignedMemoryBuffer>, AudioBuffer&, uint64_t) override { return 0; }
  int SetBitrate(uint32_t) override { return -1; }
  int GetBitrate() const override { return -1; }
  uint64_t GetMaxFrameBytes() const override { return 0; }
};

class AudioDecoderSyncMpeg1 : public IAudioStreamDecoderSync {
 public:
  bool Init(const AudioFormat&) override { return true; }
  void Reset() override {}
  const AudioCodecType* GetSupportedOutputTypes() const override { return nullptr; }
  uint64_t GetPacketSamples(const uint8_t*, uint64_t) const override { return 0; }
  uint32_t GetPacketChannels(const uint8_t*, uint64_t) const override { return 0; }
  uint64_t GetFrameSamples() const override { return 0; }
  uint64_t Decode(std::shared_ptr<AlignedMemoryBuffer>, AudioBuffer&, uint64_t) override { return 0; }
};

}  // namespace media
