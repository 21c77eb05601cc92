#pragma once
// Opus decoder behind the synchronous decoder interface: single-stream for one or two channels,
// multistream for more. Writes 32-bit float or 16-bit interleaved output directly and converts
// into any other PCM type through a float buffer. An empty packet conceals one lost frame.

#include <cstdint>
#include <memory>

#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_decoder_sync.h"

namespace media {

class OpusDecoderHandle;

class AudioDecoderSyncOpus : public IAudioStreamDecoderSync {
 public:
  AudioDecoderSyncOpus();
  ~AudioDecoderSyncOpus() override;

  // The same checks as the encoder's Init; a later Init replaces the codec.
  bool Init(const AudioFormat& format) override;
  void Reset() override;
  const AudioCodecType* GetSupportedOutputTypes() const override;
  // Frames x samples per frame from the packet's table of contents; 0 for a refused packet or
  // one longer than 120 ms. Size 0: one frame.
  uint64_t GetPacketSamples(const uint8_t* data, uint64_t size) const override;
  // The configured channels for a multistream decoder or a lost packet; else what the packet's
  // table of contents says (0 for an invalid one).
  uint32_t GetPacketChannels(const uint8_t* data, uint64_t size) const override;
  uint64_t GetFrameSamples() const override;
  // Decodes into the frames that `output` already holds from `pos` (at most 120 ms); the output
  // then ends after the decoded frames.
  uint64_t Decode(std::shared_ptr<AlignedMemoryBuffer> packet, AudioBuffer& output, uint64_t pos) override;
  // Whether `output` is a PCM buffer with the decoder's channel count; chooses between writing
  // directly and converting.
  bool PrepareOutput(const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& output, uint64_t pos);

 private:
  std::unique_ptr<OpusDecoderHandle> _handle;
  AudioBufferPtr _conversion;
  AudioCodecType _outputType = AudioCodecType::Undefined;
  AudioFormat _format;
};

}  // namespace media
