#pragma once
// Opus encoder behind the synchronous encoder interface: single-stream for one or two channels,
// multistream for more. Reads 32-bit float or 16-bit interleaved input directly and converts any
// other PCM type into a float buffer kept across calls. Encodes whole frames only.

#include <cstdint>
#include <memory>
#include <optional>

#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_encoder_sync.h"

namespace media {

class OpusAudioCodecParameters;
class OpusEncoderHandle;

class AudioEncoderSyncOpus : public IAudioStreamEncoderSync {
 public:
  AudioEncoderSyncOpus();
  ~AudioEncoderSyncOpus() override;

  void Reset() override;
  void Restart() override;
  void Close() override;
  // Needs a valid OPUS format with Opus parameters that pass their check for its channel count
  // (three or more channels without a layout get one mono stream per channel, written into the
  // format's own parameters), a frame size with a duration and MaxEncodedLength at most 65523.
  bool Init(const AudioFormat& format) override;
  void ResetState() override;
  const AudioCodecType* GetSupportedInputTypes() const override;
  // The input must hold a whole number (at least one) of frames from `pos`, with the encoder's
  // channel count; the packet gets room for all of them.
  bool Prepare(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) override;
  std::optional<uint64_t> GetFrameSamples() const override { return _frameSamples; }
  std::optional<uint64_t> GetLookahead() const override;
  // With a frame callback each frame is written at the packet's start; without one the frames
  // are appended. An encoder error gives 0 and an empty packet, after the callback has seen the
  // failed frame with 0 bytes.
  uint64_t Encode(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) override;
  // The library's result (0 on success); -1 before Init.
  int SetBitrate(uint32_t bitsPerSecond) override;
  int GetBitrate() const override;
  // Frame samples x current bit rate / 8 / rate.
  uint64_t GetMaxFrameBytes() const override;

 private:
  bool ApplySettings(const OpusAudioCodecParameters& parameters);

  uint64_t _frameSamples = 0;
  AudioBufferPtr _conversion;
  AudioCodecType _inputType = AudioCodecType::Undefined;
  std::unique_ptr<OpusEncoderHandle> _handle;
};

}  // namespace media
