/*
 * Decides for each packet which datagrams leave and in what order, drawing every decision from one
 * seeded generator, so the same options and packets give the same damage. At most one packet is
 * held back between Apply calls, and Flush must follow the last packet or a held one is never
 * sent.
 */
#include "impairment.h"

namespace rtp_peer {

nlohmann::json ImpairmentCounts::ToJson() const {
  return {{"packets", packets}, {"lost", lost}, {"reordered", reordered}, {"duplicated", duplicated},
          {"truncated", truncated}, {"garbage", garbage}, {"runts", runts}};
}

Impairer::Impairer(const ImpairmentOptions& options) : _options(options), _random(options.seed) {}

bool Impairer::Chance(double probability) {
  // A zero probability returns before drawing, so a disabled impairment does not shift the random
  // sequence of the others.
  return probability > 0 && std::uniform_real_distribution<double>(0, 1)(_random) < probability;
}

Bytes Impairer::RandomBytes(size_t size) {
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(_random());
  return bytes;
}

void Impairer::Apply(Bytes packet, std::vector<Bytes>& out) {
  ++_counts.packets;
  std::vector<Bytes> emitted;
  if (Chance(_options.loss)) {
    ++_counts.lost;
  } else {
    if (packet.size() > kRtpHeaderBytes && Chance(_options.truncate)) {
      ++_counts.truncated;
      // A 172-byte packet is cut to between 12 and 171 bytes, so at least one byte is lost.
      packet.resize(kRtpHeaderBytes + _random() % (packet.size() - kRtpHeaderBytes));
    }
    const bool twice = Chance(_options.duplicate);
    if (!_held && Chance(_options.reorder)) {
      ++_counts.reordered;
      _held = packet;
    } else {
      emitted.push_back(packet);
    }
    if (twice) {
      ++_counts.duplicated;
      emitted.push_back(packet);
    }
  }
  // A lost packet emits nothing and leaves the held one waiting. This runs before garbage and
  // runts are added, so those cannot release it.
  if (_held && !emitted.empty()) {
    emitted.push_back(std::move(*_held));
    _held.reset();
  }
  if (Chance(_options.garbage)) {
    ++_counts.garbage;
    emitted.push_back(RandomBytes(kRtpHeaderBytes + _random() % 200));
  }
  if (Chance(_options.runt)) {
    ++_counts.runts;
    emitted.push_back(RandomBytes(1 + _random() % (kRtpHeaderBytes - 1)));
  }
  for (Bytes& datagram : emitted) out.push_back(std::move(datagram));
}

void Impairer::Flush(std::vector<Bytes>& out) {
  if (_held) out.push_back(std::move(*_held));
  _held.reset();
}

}  // namespace rtp_peer
