#pragma once
// The packet slots of one receive channel: a ring read one slot at a time, into which a packet is
// stored a number of slots ahead of the read position. A stored packet replaces the one in its
// slot (a duplicate). Not locked: its owner serialises every call.

#include <cstdint>
#include <vector>

#include "net/packet.h"

namespace Network {

class RtpPacketRing {
 public:
  // At least one slot.
  explicit RtpPacketRing(uint32_t slots);

  uint32_t GetSlotCount() const noexcept { return static_cast<uint32_t>(_slots.size()); }
  // Stores `packet` `offset` slots ahead of the read position; false (and nothing stored) when
  // the offset is not below the slot count.
  bool Put(uint64_t offset, PacketPtr packet);
  // Empties the slot at the read position, moves on by one and returns what the slot held.
  PacketPtr Pop();

 private:
  std::vector<PacketPtr> _slots;
  size_t _readPos = 0;
};

}  // namespace Network
