#pragma once
// The PCM sender: packs the captured frames into packets of one packet length each, converting
// them straight into the packet's payload; a packet that is not full when a write ends waits for
// the next write. The write lock guards the packet being filled.

#include <memory>
#include <mutex>

#include "rtpgraph/send/rtp_audio_packetizer_pcm.h"
#include "rtpgraph/send/rtp_audio_sender_base.h"

namespace Network {

class RtpAudioSenderPcm final : public RtpAudioSenderBase {
 public:
  using RtpAudioSenderBase::RtpAudioSenderBase;
  ~RtpAudioSenderPcm() override;

  // Refuses a format that is not PCM, and 8-bit PCM, which no payload carries.
  ErrInfo Init(const RtpSenderSetup& setup) override;
  void Write(std::span<const float* const> channels, uint64_t frames) override;
  void Write(const media::AudioBufferPtr& buffer) override;

 private:
  // Appends up to `count` frames from `first` of the source to the packetizer; frames taken.
  using AppendFn = uint64_t (*)(RtpAudioPacketizerPcm& packetizer, const void* source, uint64_t first,
                                uint64_t count);
  void WriteFrames(const void* source, uint64_t frames, AppendFn append);
  // Sends the packet being filled (under the write lock).
  void SendPacket();

  media::AudioFormatPtr _payloadFormat;  // the LSB-first twin of the stream format
  PacketPtr _packet;                      // the packet being filled, from the sender's pool
  std::unique_ptr<RtpAudioPacketizerPcm> _packetizer;  // made with the payload format
  std::mutex _writeMutex;
};

}  // namespace Network
