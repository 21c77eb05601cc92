#pragma once
// The compressed sender: cuts the captured audio into encoder frames (32-bit float), encodes each
// frame and sends it whole or in fragments. The encode lock guards the encoder and its output
// buffer; the partitioner serialises its own feeds.

#include <functional>
#include <memory>
#include <mutex>

#include "media/codecs/audio_partitioner_pcm.h"
#include "media/codecs/audio_stream_encoder_sync.h"
#include "media/memory/aligned_memory_buffer.h"
#include "rtpgraph/send/rtp_audio_sender_base.h"

namespace Network {

class RtpAudioSenderCompressed final : public RtpAudioSenderBase {
 public:
  using RtpAudioSenderBase::RtpAudioSenderBase;
  ~RtpAudioSenderCompressed() override;

  ErrInfo Init(const RtpSenderSetup& setup) override;
  void Deinit() override;
  void Write(std::span<const float* const> channels, uint64_t frames) override;
  void Write(const media::AudioBufferPtr& buffer) override;

 private:
  ErrInfo InitEncoder();
  void ReleaseEncoder();
  // One frame of the partitioner.
  void Encode(media::AudioBuffer& block);
  // One encoded frame of the encoder.
  void OnEncodedFrame(const uint8_t* data, uint64_t bytes, int64_t samples);

  std::mutex _encodeMutex;  // the encoder and the output buffer
  media::AudioStreamEncoderSyncPtr _encoder;
  std::shared_ptr<media::AlignedMemoryBuffer> _output;
  std::unique_ptr<media::AudioPartitionerPcm> _partitioner;
  // Sends one packet of an encoded frame; made once, so that sending a frame allocates nothing.
  std::function<void(PacketPtr packet, bool last)> _sendFragment;
  uint64_t _frameSamples = 0;  // of the frame being sent, under the encode lock
};

}  // namespace Network
