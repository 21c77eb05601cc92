#pragma once
// The audio side of a fake unit: input i streams, once "set_inputs" routes it, a known signal as
// RTP to the address named (stereo, 24-bit big-endian samples, 192 frames a packet: 1164 bytes
// every 4 ms at 48 kHz; payload type 72 or 74 with the marker bit below audio protocol 2, else
// 100 or 101); output i records every datagram that arrives at rtpPort + 2i.
//
// Used by the unit's loop thread only, but for the records, which any thread may read.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rtp_header.h"
#include "udp_endpoint.h"

namespace fake_unit {

constexpr uint32_t kFrameSamples = 192;
constexpr uint32_t kStreamChannels = 2;
constexpr size_t kRtpPacketBytes = 12 + kFrameSamples * kStreamChannels * 3;  // 1164

// The sample that input `input` sends on channel `channel` (0 left, 1 right) in frame `frame`:
// a ramp through every 16-bit value, 4096 apart from one channel of the unit to the next, as a
// 24-bit value whose low byte is 0, so every sample tells its frame and channel.
int32_t SignalSample(uint32_t input, uint32_t channel, uint64_t frame);
// The payload type the unit sends at `sampleRate`, and whether the marker bit goes with it.
uint8_t UnitPayloadType(uint32_t sampleRate, uint32_t audioProtocol, bool& marker);
// The samples of a 24-bit big-endian payload, interleaved.
std::vector<int32_t> DecodePcm24(const uint8_t* payload, size_t size);

// One datagram heard on an output.
struct RtpArrival {
  std::chrono::steady_clock::time_point time;
  Endpoint from;
  rtp_peer::RtpHeader header;  // version 0 for a datagram under 12 bytes
  std::vector<uint8_t> payload;
};

class UnitRtp {
 public:
  // Binds output i at address:rtpPort + 2i (rtpPort 0: the first free run of ports). Throws
  // std::runtime_error when they cannot be bound.
  UnitRtp(const std::string& address, uint16_t rtpPort, uint32_t inputs, uint32_t outputs);

  uint16_t RtpPort() const { return _rtpPort; }
  std::vector<int> OutputFds() const;

  // Streams input `input` to `target` from the next due time, or (none) stops it.
  void Route(uint32_t input, const std::optional<Endpoint>& target, uint32_t sampleRate, uint32_t audioProtocol);
  // Sends every packet due by `now`; the time the next one is due, none while nothing streams.
  std::optional<std::chrono::steady_clock::time_point> SendDue(std::chrono::steady_clock::time_point now);
  // Records every datagram waiting on output `output`.
  void ReadOutput(size_t output);

  std::vector<RtpArrival> Arrivals(uint32_t output) const;
  uint64_t PacketsSent(uint32_t input) const;
  std::optional<Endpoint> Target(uint32_t input) const;

  // Arrivals kept per output; later ones are counted only.
  static constexpr size_t kMaxKept = 30000;

 private:
  struct Stream {
    std::optional<Endpoint> target;
    uint32_t sampleRate = 48000;
    uint8_t payloadType = 72;
    bool marker = true;
    uint16_t sequence = 0;
    uint64_t frame = 0;  // the first frame of the next packet: the timestamp
    std::chrono::steady_clock::time_point start;
    uint64_t packets = 0;  // sent since the route began
    uint64_t sent = 0;     // sent in all
  };
  void SendPacket(uint32_t input, Stream& stream);

  std::unique_ptr<UdpEndpoint> _sender;  // every input sends from here
  std::vector<std::unique_ptr<UdpEndpoint>> _outputs;
  uint16_t _rtpPort = 0;
  mutable std::mutex _mutex;  // the streams' targets and counts, and the arrivals
  std::vector<Stream> _streams;
  std::vector<std::vector<RtpArrival>> _arrivals;
};

}  // namespace fake_unit
