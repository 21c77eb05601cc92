#pragma once
// What a packet holds, from byte `from` on, as a vector that a test compares and prints.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/packet.h"

namespace net_test {

inline std::vector<uint8_t> BytesOf(const Network::Packet& packet, size_t from = 0) {
  return std::vector<uint8_t>(packet.GetData() + from, packet.GetData() + packet.GetSize());
}

}  // namespace net_test
