#pragma once
// Compressed-PCM encoder behind the synchronous encoder interface: frames of plain PCM in which
// channels that their noise gate keeps closed are left out and silent stretches shrink to a
// four-byte marker. Reads 32-bit float interleaved input directly (zeroing gated-out samples in
// it) and converts any other PCM type into a float buffer first. The last frame of a call may be
// short; nothing is carried over to the next call.

#include <cstdint>
#include <memory>
#include <optional>

#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_encoder_sync.h"

namespace media {

class CompressedPcmFrameEncoder;

class AudioEncoderSyncCompressedPcm : public IAudioStreamEncoderSync {
 public:
  AudioEncoderSyncCompressedPcm();
  ~AudioEncoderSyncCompressedPcm() override;

  void Reset() override;
  void Restart() override;
  void Close() override;
  // Needs a valid CompressedPCM format whose parameters pass their check, a frame length of 1 to
  // 1000 ms, MaxEncodedLength at most 65523 and gate settings the noise gate accepts; on a
  // refusal the encoder stays closed.
  bool Init(const AudioFormat& format) override;
  // Clears the channel mask and resets every gate; keeps the set-up.
  void ResetState() override;
  const AudioCodecType* GetSupportedInputTypes() const override;
  // The input must hold at least one frame from `pos`.
  bool Prepare(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) override;
  std::optional<uint64_t> GetFrameSamples() const override { return _frameSamples; }
  std::optional<uint64_t> GetLookahead() const override { return 0; }
  // Every frame is written at the packet's start and handed to OnEncodedFrame. Always progresses;
  // 0 for an input whose channel count differs from the format's.
  uint64_t Encode(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) override;
  int SetBitrate(uint32_t) override { return -1; }
  int GetBitrate() const override { return -1; }
  // The smaller of a full frame's bytes and MaxEncodedLength.
  uint64_t GetMaxFrameBytes() const override;

 private:
  uint64_t _channels = 0;
  uint64_t _frameSamples = 0;
  AudioCodecType _inputType = AudioCodecType::Undefined;
  AudioCodecType _outputType = AudioCodecType::Undefined;
  uint64_t _maxEncodedLength = 0;
  AudioBufferPtr _conversion;
  std::unique_ptr<CompressedPcmFrameEncoder> _frameEncoder;
};

}  // namespace media
