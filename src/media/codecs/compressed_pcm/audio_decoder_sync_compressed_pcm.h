#pragma once
// Compressed-PCM decoder behind the synchronous decoder interface: full frames are copied with
// conversion, masked frames put silence into the channels they leave out, silent frames write
// silence. Writes any interleaved PCM output type; keeps no signal state between packets.

#include <cstdint>
#include <memory>

#include "media/audio_format.h"
#include "media/codecs/audio_stream_decoder_sync.h"

namespace media {

class AudioDecoderSyncCompressedPcm : public IAudioStreamDecoderSync {
 public:
  // Needs what the encoder's Init needs but the gate settings.
  bool Init(const AudioFormat& format) override;
  void Reset() override {}
  const AudioCodecType* GetSupportedOutputTypes() const override;
  // Sample frames of a well-formed frame; 0 for any malformed one.
  uint64_t GetPacketSamples(const uint8_t* data, uint64_t size) const override;
  // Header byte 1 of a frame with a kind; 0 otherwise.
  uint32_t GetPacketChannels(const uint8_t* data, uint64_t size) const override;
  uint64_t GetFrameSamples() const override { return _initialised ? _frameSamples : 0; }
  // Full and masked frames must carry the output's channel count. The output grows to hold the
  // frame from `pos` and then ends after it.
  uint64_t Decode(std::shared_ptr<AlignedMemoryBuffer> packet, AudioBuffer& output, uint64_t pos) override;
  // Whether there is a packet and `output` is an interleaved PCM buffer.
  bool PrepareOutput(const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& output, uint64_t pos) const;

 private:
  bool _initialised = false;
  uint32_t _sampleRate = 0;
  uint64_t _frameSamples = 0;
  AudioFormat _format;
};

}  // namespace media
