/*
 * Streams a computed test signal for each routed input and records what arrives on the outputs.
 * Route sets a stream's target and time base, and SendDue, called repeatedly with the current
 * time, sends what has fallen due and tells when to call again. ReadOutput empties one output
 * socket into its list of arrivals. A mutex guards streams and arrivals, while the sockets stay
 * the same after construction.
 */
#include "unit_rtp.h"

#include <stdexcept>

#include "net/rtp/rtp_payload_types.h"

namespace fake_unit {
namespace {

// The input's number is added to this, so every input of a unit has its own SSRC.
constexpr uint32_t kSsrcBase = 0x4B550000;
// Attempts at finding a free run of output ports.
constexpr int kPortRunAttempts = 50;
// Packets a stream sends at once to catch up.
constexpr uint64_t kMaxBurst = 25;

}  // namespace

int32_t SignalSample(uint32_t input, uint32_t channel, uint64_t frame) {
  // Input 1, left, frame 0 gives step 8192 and the sample (8192 - 32768) * 256 = -6291456. With
  // 4096 between channels the ramp has room for 16 of them, so input 8 repeats the values of input
  // 0.
  const uint64_t step = frame + 4096ULL * (kStreamChannels * input + channel);
  return (static_cast<int32_t>(step % 65536) - 32768) * 256;
}

uint8_t UnitPayloadType(uint32_t sampleRate, uint32_t audioProtocol, bool& marker) {
  // Every rate other than 44100 gets the 48 kHz payload type.
  const bool cd = sampleRate == 44100;
  const uint8_t type = audioProtocol < Network::kAgreedPayloadTypeVersion
                           ? (cd ? Network::kPayloadTypePcm24Stereo44k1Protocol0 : Network::kPayloadTypePcm24Stereo48kProtocol0)
                           : (cd ? Network::kPayloadTypePcm24Stereo44k1 : Network::kPayloadTypePcm24Stereo48k);
  // The old numbers travel with the marker bit set, as the system's RTP manager sends them.
  marker = Network::IsProtocol0PayloadType(type);
  return type;
}

std::vector<int32_t> DecodePcm24(const uint8_t* payload, size_t size) {
  std::vector<int32_t> samples;
  samples.reserve(size / 3);
  for (size_t i = 0; i + 3 <= size; i += 3) {
    // The three bytes fill the top of the word so that their sign bit becomes the sign of the
    // int32_t, and the division brings the value back down. FF FF FF becomes -256 and then -1. One
    // or two bytes left over at the end are ignored.
    const uint32_t value = (uint32_t{payload[i]} << 24) | (uint32_t{payload[i + 1]} << 16) | (uint32_t{payload[i + 2]} << 8);
    samples.push_back(static_cast<int32_t>(value) / 256);
  }
  return samples;
}

UnitRtp::UnitRtp(const std::string& address, uint16_t rtpPort, uint32_t inputs, uint32_t outputs)
    : _sender(std::make_unique<UdpEndpoint>(address, 0)), _streams(inputs), _arrivals(outputs) {
  for (int attempt = 0; attempt < kPortRunAttempts && _outputs.size() < outputs; ++attempt) {
    _outputs.clear();
    try {
      if (outputs == 0) break;
      _outputs.push_back(std::make_unique<UdpEndpoint>(address, rtpPort));
      // With port 0 the system picks the first port and the others must follow at steps of two,
      // such as 6000, 6002, 6004. If one of those is taken, the sockets bound so far are released
      // and a new first port is tried.
      const uint16_t first = _outputs.front()->Local().port;
      for (uint32_t i = 1; i < outputs; ++i) {
        _outputs.push_back(std::make_unique<UdpEndpoint>(address, static_cast<uint16_t>(first + 2 * i)));
      }
    } catch (const std::runtime_error&) {
      // A fixed port that is taken is an error; a free run is searched again.
      if (rtpPort != 0) throw;
      _outputs.clear();
    }
  }
  if (_outputs.size() < outputs) throw std::runtime_error("no free run of RTP ports on " + address);
  // Without outputs nothing is bound, and the requested port is reported as it was given.
  _rtpPort = outputs == 0 ? rtpPort : _outputs.front()->Local().port;
}

std::vector<int> UnitRtp::OutputFds() const {
  std::vector<int> fds;
  for (const auto& output : _outputs) fds.push_back(output->Fd());
  return fds;
}

void UnitRtp::Route(uint32_t input, const std::optional<Endpoint>& target, uint32_t sampleRate,
                    uint32_t audioProtocol) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (input >= _streams.size()) return;
  Stream& stream = _streams[input];
  // Repeating the same route changes nothing, so a controller that sends its routes again does not
  // disturb the timing of a running stream.
  if (stream.target == target && stream.sampleRate == sampleRate) return;
  stream.target = target;
  stream.sampleRate = sampleRate == 0 ? 48000 : sampleRate;
  stream.payloadType = UnitPayloadType(stream.sampleRate, audioProtocol, stream.marker);
  // Due times count from here. The sequence number, the frame and the total sent are not reset, so
  // they run on across a change of target.
  stream.start = std::chrono::steady_clock::now();
  stream.packets = 0;
}

std::optional<std::chrono::steady_clock::time_point> UnitRtp::SendDue(std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::optional<std::chrono::steady_clock::time_point> next;
  for (uint32_t input = 0; input < _streams.size(); ++input) {
    Stream& stream = _streams[input];
    if (!stream.target) continue;
    const auto dueOf = [&stream](uint64_t packet) {
      // Computed from the start each time, so rounding does not add up. Packet 1 is due after 4 ms
      // at 48 kHz and after 4353741 ns at 44.1 kHz.
      return stream.start + std::chrono::nanoseconds(packet * kFrameSamples * 1'000'000'000ULL / stream.sampleRate);
    };
    // A loop that stalled skips what it missed instead of sending it in one burst.
    while (dueOf(stream.packets + kMaxBurst) <= now) {
      // After a stall of 200 ms at 48 kHz from packet 0, packets 0 to 25 are skipped and 26 to 50
      // are sent. Skipping moves the frame, and so the timestamp, but not the sequence number.
      ++stream.packets;
      stream.frame += kFrameSamples;
    }
    while (dueOf(stream.packets) <= now) SendPacket(input, stream);
    const auto due = dueOf(stream.packets);
    // The earliest due time over all routed inputs, so the caller can wait exactly that long.
    if (!next || due < *next) next = due;
  }
  return next;
}

// Needs the mutex held and a target set, as SendDue ensures.
void UnitRtp::SendPacket(uint32_t input, Stream& stream) {
  std::vector<uint8_t> packet(kRtpPacketBytes);
  rtp_peer::RtpHeader header;
  header.marker = stream.marker;
  header.payloadType = stream.payloadType;
  header.sequence = stream.sequence++;
  // The timestamp counts frames and keeps the low 32 bits, so it wraps while the 64-bit frame runs
  // on.
  header.timestamp = static_cast<uint32_t>(stream.frame);
  header.ssrc = kSsrcBase + input;
  rtp_peer::WriteRtpHeader(header, packet.data());
  uint8_t* out = packet.data() + rtp_peer::kRtpHeaderBytes;
  for (uint32_t frame = 0; frame < kFrameSamples; ++frame) {
    for (uint32_t channel = 0; channel < kStreamChannels; ++channel) {
      // The cast to unsigned keeps the two's complement bits, from which the three bytes are
      // taken, highest first.
      const auto value = static_cast<uint32_t>(SignalSample(input, channel, stream.frame + frame));
      *out++ = static_cast<uint8_t>(value >> 16);
      *out++ = static_cast<uint8_t>(value >> 8);
      *out++ = static_cast<uint8_t>(value);
    }
  }
  stream.frame += kFrameSamples;
  ++stream.packets;
  ++stream.sent;
  _sender->SendTo(*stream.target, packet);
}

void UnitRtp::ReadOutput(size_t output) {
  // Reads until the socket is empty. Once the list is full, datagrams are still read but thrown
  // away, so they do not pile up in the socket. The index is not checked and must be below the
  // number of outputs.
  while (auto datagram = _outputs[output]->TryReceive()) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<RtpArrival>& kept = _arrivals[output];
    if (kept.size() >= kMaxKept) continue;
    RtpArrival arrival;
    arrival.time = std::chrono::steady_clock::now();
    arrival.from = datagram->from;
    if (rtp_peer::ReadRtpHeader(datagram->bytes.data(), datagram->bytes.size(), arrival.header)) {
      arrival.payload.assign(datagram->bytes.begin() + rtp_peer::kRtpHeaderBytes, datagram->bytes.end());
    } else {
      // Version 0 marks a datagram whose header could not be read; its payload then holds all the
      // bytes.
      arrival.header.version = 0;
      arrival.payload = std::move(datagram->bytes);
    }
    kept.push_back(std::move(arrival));
  }
}

std::vector<RtpArrival> UnitRtp::Arrivals(uint32_t output) const {
  std::lock_guard<std::mutex> lock(_mutex);
  // Returns a copy, so the caller can go through it without the lock while new arrivals are added.
  return output < _arrivals.size() ? _arrivals[output] : std::vector<RtpArrival>{};
}

uint64_t UnitRtp::PacketsSent(uint32_t input) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return input < _streams.size() ? _streams[input].sent : 0;
}

std::optional<Endpoint> UnitRtp::Target(uint32_t input) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return input < _streams.size() ? _streams[input].target : std::nullopt;
}

}  // namespace fake_unit
