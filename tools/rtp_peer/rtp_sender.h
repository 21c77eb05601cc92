#pragma once
// Sends a whole stream: audio from a source at a clock offset, packetized, impaired by seed, to a
// sink (a UDP destination, or the binary frames of a control link), paced in real time at the
// offset clock or as fast as the sink takes it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "impairment.h"
#include "rtp_header.h"
#include "stream_format.h"

namespace rtp_peer {

// A stretch of the stream the paced sender sent late: from the packet that left more than half a
// packet period after the sender's clock had produced it, to the last such packet of the run.
// A receiver whose store holds little more than a packet may run dry through no fault of its own.
struct SendStall {
  std::chrono::steady_clock::time_point begin;  // when the first late packet was due
  std::chrono::steady_clock::time_point end;    // when the last late one left
  uint64_t packets = 0;                          // packets of the stretch
  double worstLateMs = 0;                        // the latest packet's delay past its due time
};

struct SenderOptions {
  StreamFormat format;
  std::string source = "sine:1000";      // sine[:FREQ], index, impulse[:MS], wav:PATH
  double ppm = 0;                        // the sender's clock against real time
  double seconds = 1;                    // audio to send, at most (a WAV file may end earlier)
  bool paced = true;                     // false: as fast as the sink takes it
  ImpairmentOptions impairment;          // its seed also picks the first sequence number and timestamp
  std::optional<uint16_t> firstSequence;  // default: random from the seed
  std::optional<uint32_t> firstTimestamp; // default: random from the seed
  uint32_t ssrc = 0;                     // the destination port, by custom; 0 over a link
  const std::atomic<bool>* stop = nullptr;  // when set and true, the sender ends after its packet
  // Paced only: called on the sending thread after each stall has ended (or with the stream).
  std::function<void(const SendStall&)> onStall;
};

struct SendSummary {
  uint64_t packets = 0;     // datagrams the packetizer made (fragments each count)
  uint64_t frames = 0;      // sample frames sent
  uint64_t datagrams = 0;   // datagrams handed to the sink after impairment
  uint16_t firstSequence = 0;
  uint32_t firstTimestamp = 0;
  ImpairmentCounts impairment;
  uint64_t stalls = 0;      // paced: stretches sent late (SendStall)
  double worstLateMs = 0;   // paced: the latest packet's delay past its due time
  nlohmann::json ToJson() const;
};

// Throws std::runtime_error for a source or format it cannot use.
SendSummary RunSender(const SenderOptions& options, const std::function<void(const Bytes&)>& sink);

}  // namespace rtp_peer
