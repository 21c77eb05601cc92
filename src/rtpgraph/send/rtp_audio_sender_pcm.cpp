#include "rtpgraph/send/rtp_audio_sender_pcm.h"

#include <algorithm>

#include "media/buffers/audio_buffer.h"
#include "net/rtp/rtp_header.h"

namespace Network {

RtpAudioSenderPcm::~RtpAudioSenderPcm() = default;

ErrInfo RtpAudioSenderPcm::Init(const RtpSenderSetup& setup) {
  ErrInfo result = ERR_INFO("Network::RtpAudioSenderPcm::Init");
  const media::AudioFormat& format = setup.RtpFormat;
  if (!format.IsPcm()) {
    return result.SetText(L"Can't init RtpAudioSenderPcm with the following codec: " + format.ToString());
  }
  // An 8-bit payload is never written; refusing it here keeps a write from waiting on a packet
  // that can never fill.
  if (format.GetFrameSizeBytes() == format.GetNumChans()) {
    return result.SetText(L"Can't init RtpAudioSenderPcm with the following codec: " + format.ToString());
  }
  ErrInfo base = RtpAudioSenderBase::Init(setup);
  if (!base.IsOk()) return base;
  media::AudioFormatPtr payloadFormat = RtpPayloadFormat(format);
  if (!payloadFormat) return result.SetText(L"Can't init RtpAudioSenderPcm: out of memory");
  {
    std::lock_guard lock(_writeMutex);
    // A packet left half full is completed by the next writes, unless its payload format changed.
    if (!_packetizer || !(*payloadFormat == *_payloadFormat)) {
      _packet.reset();
      _payloadFormat = std::move(payloadFormat);
      _packetizer = std::make_unique<RtpAudioPacketizerPcm>(_setup, _payloadFormat);
    }
  }
  return InitChannelsRenderer();
}

void RtpAudioSenderPcm::Write(std::span<const float* const> channels, uint64_t frames) {
  if (channels.size() != _setup.RtpFormat.GetNumChans()) return;
  WriteFrames(&channels, frames, [](RtpAudioPacketizerPcm& packetizer, const void* source, uint64_t first,
                                    uint64_t count) {
    return packetizer.Append(*static_cast<const std::span<const float* const>*>(source), first, count);
  });
}

void RtpAudioSenderPcm::Write(const media::AudioBufferPtr& buffer) {
  if (!buffer || !buffer->IsPcm() || buffer->GetNumChans() != _setup.RtpFormat.GetNumChans()) return;
  WriteFrames(buffer.get(), buffer->GetNumFrames(),
              [](RtpAudioPacketizerPcm& packetizer, const void* source, uint64_t first, uint64_t count) {
                return packetizer.Append(*static_cast<const media::AudioBuffer*>(source), first, count);
              });
}

void RtpAudioSenderPcm::WriteFrames(const void* source, uint64_t frames, AppendFn append) {
  OnWriteBegin();
  const uint64_t frameBytes = _payloadFormat ? _payloadFormat->GetFrameSizeBytes() : 0;
  const uint64_t largest = frameBytes == 0 ? 0 : _setup.GetMaxPayloadLength() / frameBytes;
  const uint64_t perPacket = std::min(_setup.GetFrameSamples().value_or(frames), largest);
  uint64_t done = 0;
  while (done < frames) {
    std::lock_guard lock(_writeMutex);
    const uint64_t count = std::min(perPacket, frames - done);
    if (count == 0) break;
    OnEncodeBegin();
    if (!_packet) {
      _packet = NewPacket(kRtpHeaderSize + frameBytes * perPacket);
      _packetizer->Begin(*_packet, perPacket);
    }
    const uint64_t taken = append(*_packetizer, source, done, count);
    OnEncodeEnd();
    // A full packet goes out even when it was begun under another packet length; a packet that
    // takes nothing more is closed, and the write ends rather than spin.
    if (_packetizer->Frames() == perPacket || _packetizer->IsFull() || taken == 0) SendPacket();
    if (taken == 0) break;
    done += taken;
  }
  OnWriteEnd(DurationMicroseconds(frames));
}

void RtpAudioSenderPcm::SendPacket() {
  const uint64_t frames = _packetizer->Frames();
  _packetizer->Close();
  PacketPtr packet = std::move(_packet);
  if (frames > 0) Send(std::move(packet), frames);
}

}  // namespace Network
