#pragma once
// Seeded damage to a packet stream: loss, reordering, duplicates, truncation, garbage datagrams
// and datagrams under 12 bytes, each with its own probability, counted so a test can compare
// what a receiver reports with what was done.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "rtp_header.h"

namespace rtp_peer {

struct ImpairmentOptions {
  double loss = 0;       // the packet is not sent
  double reorder = 0;    // the packet goes out after the next one
  double duplicate = 0;  // the packet goes out twice
  double truncate = 0;   // the packet loses bytes from its end (it keeps its 12-byte header)
  double garbage = 0;    // a datagram of random bytes follows the packet
  double runt = 0;       // a datagram of 1 to 11 random bytes follows the packet
  uint64_t seed = 1;
};

struct ImpairmentCounts {
  uint64_t packets = 0, lost = 0, reordered = 0, duplicated = 0, truncated = 0, garbage = 0, runts = 0;
  nlohmann::json ToJson() const;
};

class Impairer {
 public:
  explicit Impairer(const ImpairmentOptions& options);
  // The datagrams that go out for one packet, in their order.
  void Apply(Bytes packet, std::vector<Bytes>& out);
  // A packet held back for reordering goes out now.
  void Flush(std::vector<Bytes>& out);
  const ImpairmentCounts& Counts() const { return _counts; }

 private:
  bool Chance(double probability);
  Bytes RandomBytes(size_t size);

  ImpairmentOptions _options;
  std::mt19937_64 _random;
  ImpairmentCounts _counts;
  std::optional<Bytes> _held;
};

}  // namespace rtp_peer
