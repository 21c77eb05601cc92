/*
 * Write appends audio to _pending and calls Emit for each whole packet length; Emit encodes from
 * the front of the buffer and removes what it used. NewPacket stamps each datagram and takes the
 * next sequence number, while _frames moves only once a whole packet or frame has gone out, which
 * is how fragments come to share a timestamp. Flush sends the remainder.
 */
#include "rtp_packetizer.h"

#include <algorithm>
#include <stdexcept>

#include "pcm_coding.h"

namespace rtp_peer {

RtpPacketizer::RtpPacketizer(const PacketizerOptions& options)
    : _options(options), _payloadType(PayloadTypeOf(options.format)), _sequence(options.firstSequence) {
  const StreamFormat& format = options.format;
  // Write loops while the buffer holds a packet, so a packet length of 0 would never end, and
  // Flush divides by the channel count.
  if (format.channels == 0 || format.sampleRate == 0 || format.FrameSamples() == 0) {
    throw std::runtime_error("stream format without rate, channels or packet length: " + format.ToString());
  }
  if (_payloadType == 0 && format.fixedPayloadType) _payloadType = *format.fixedPayloadType;
  if (format.codec == Codec::Opus) _opus = std::make_unique<OpusFrameEncoder>(format);
  if (format.codec == Codec::CompressedPcm) _cpcm = std::make_unique<CompressedPcmEncoder>(format);
}

RtpPacketizer::~RtpPacketizer() = default;

Bytes RtpPacketizer::NewPacket(size_t payloadBytes, bool extension) {
  Bytes packet(kRtpHeaderBytes + payloadBytes);
  RtpHeader header;
  header.extension = extension;
  header.payloadType = _payloadType;
  // The counter is 64 bits wide and only its low 16 bits go out: 65536 is sent as 0, while
  // Datagrams() keeps counting.
  header.sequence = static_cast<uint16_t>(_sequence++);
  header.timestamp = static_cast<uint32_t>(_options.firstTimestamp + _frames);
  header.ssrc = _options.format.overPipe ? 0 : _options.ssrc;
  WriteRtpHeader(header, packet.data());
  return packet;
}

void RtpPacketizer::SendEncoded(const Bytes& frame, uint32_t samples, std::vector<Bytes>& out) {
  const size_t length = frame.size();
  // Up to 1460 bytes fit in one datagram. Over UDP a frame of 1461 gives 1461 / 1452 + 1 = 2
  // fragments, with 1452 and 9 bytes; over a pipe it stays whole.
  if (length + kRtpHeaderBytes <= kLargestDatagram || _options.format.overPipe) {
    Bytes packet = NewPacket(length, false);
    std::copy(frame.begin(), frame.end(), packet.begin() + kRtpHeaderBytes);
    out.push_back(std::move(packet));
  } else {
    // floor(L / 1452) + 1 fragments: a frame of a whole multiple of 1452 ends with an empty one.
    const size_t count = length / kFragmentDataBytes + 1;
    size_t sent = 0;
    for (size_t index = 0; index < count; ++index) {
      const size_t take = std::min(kFragmentDataBytes, length - sent);
      Bytes packet = NewPacket(kFragmentHeaderBytes - kRtpHeaderBytes + take, true);
      WriteFragmentHeader({static_cast<uint16_t>(index), static_cast<uint16_t>(count)}, packet.data());
      std::copy(frame.begin() + static_cast<std::ptrdiff_t>(sent), frame.begin() + static_cast<std::ptrdiff_t>(sent + take),
                packet.begin() + kFragmentHeaderBytes);
      sent += take;
      out.push_back(std::move(packet));
    }
  }
  _frames += samples;
}

void RtpPacketizer::Emit(size_t frames, std::vector<Bytes>& out) {
  const StreamFormat& format = _options.format;
  const size_t channels = format.channels;
  if (IsPcm(format.codec)) {
    Bytes packet = NewPacket(frames * channels * BytesPerSample(format.codec), false);
    EncodeSamples(format.codec, Msb24(format), _pending.data(), frames * channels, packet.data() + kRtpHeaderBytes);
    out.push_back(std::move(packet));
    _frames += frames;
  } else if (_opus) {
    const size_t frameValues = size_t{format.FrameSamples()} * channels;
    if (_pending.size() < frameValues) _pending.resize(frameValues, 0.0f);  // a short last frame is padded
    // The timestamp moves on by the full frame even when its end was padding.
    SendEncoded(_opus->Encode(_pending.data()), format.FrameSamples(), out);
  } else {
    for (const EncodedFrame& frame : _cpcm->Encode(_pending.data(), frames)) SendEncoded(frame.bytes, frame.samples, out);
  }
  // After padding, the buffer holds more than `frames`, and the silence left over stays until
  // Flush clears it.
  _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(std::min(_pending.size(), frames * channels)));
}

void RtpPacketizer::Write(const float* frames, size_t count, std::vector<Bytes>& out) {
  const size_t channels = _options.format.channels;
  const size_t perPacket = _options.format.FrameSamples();
  // With 480 frames per packet and an empty buffer, writing 1000 frames emits twice and keeps 40
  // for the next call.
  _pending.insert(_pending.end(), frames, frames + count * channels);
  while (_pending.size() >= perPacket * channels) Emit(perPacket, out);
}

void RtpPacketizer::Flush(std::vector<Bytes>& out) {
  const size_t frames = _pending.size() / _options.format.channels;
  if (frames > 0) Emit(frames, out);
  _pending.clear();
}

}  // namespace rtp_peer
