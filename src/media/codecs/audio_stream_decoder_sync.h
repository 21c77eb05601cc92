#pragma once
// Synchronous audio decoder: turns one received packet into PCM frames written into an audio
// buffer, in the caller's thread. The RTP media graph's receivers make one per stream with
// Create, set it up with Init, and call Decode for every packet, with an empty packet for a lost
// one. Packets come from the network: every byte is treated as hostile. One thread at a time.
// The packet is taken as a shared pointer by value, so it stays alive for the whole call.

#include <cstdint>
#include <memory>

#include "media/audio_codec_type.h"

namespace media {

class AlignedMemoryBuffer;
class AudioBuffer;
class AudioFormat;

class IAudioStreamDecoderSync {
 public:
  // A new, uninitialised decoder for Opus, compressed PCM, G.726 or MPEG (a placeholder that
  // decodes nothing); empty for every other codec type.
  static std::shared_ptr<IAudioStreamDecoderSync> Create(AudioCodecType type);

  virtual ~IAudioStreamDecoderSync() = default;

  // Sets the codec up for the encoded format; false when the format or its parameters are
  // refused.
  virtual bool Init(const AudioFormat& format) = 0;
  // Forgets the codec's signal state and the chosen output sample type.
  virtual void Reset() = 0;
  // The output sample types written directly, ended by Undefined; others pass through a
  // conversion copy.
  virtual const AudioCodecType* GetSupportedOutputTypes() const = 0;
  // Samples per channel that the packet decodes to (size 0 stands for a lost packet); 0 for a
  // packet the decoder refuses.
  virtual uint64_t GetPacketSamples(const uint8_t* data, uint64_t size) const = 0;
  // The channel count of the packet; 0 for a packet the decoder refuses.
  virtual uint32_t GetPacketChannels(const uint8_t* data, uint64_t size) const = 0;
  // Samples per channel of one configured frame.
  virtual uint64_t GetFrameSamples() const = 0;
  // Decodes the packet (empty: a lost packet) into `output` at frame `pos`, converting to the
  // output's sample type. The frames written; 0 on any failure, with the output as it was.
  virtual uint64_t Decode(std::shared_ptr<AlignedMemoryBuffer> packet, AudioBuffer& output, uint64_t pos) = 0;

  IAudioStreamDecoderSync* GetDecoderSync() noexcept { return this; }
};

using AudioStreamDecoderSyncPtr = std::shared_ptr<IAudioStreamDecoderSync>;

}  // namespace media
