/*
 * Slots are addressed modulo the ring size, which therefore must not be zero.
 */
#include "net/rtp/channels/rtp_packet_ring.h"

#include <utility>

namespace Network {

RtpPacketRing::RtpPacketRing(uint32_t slots) : _slots(slots == 0 ? 1 : slots) {}

bool RtpPacketRing::Put(uint64_t offset, PacketPtr packet) {
  if (offset >= _slots.size()) return false;
  // With 8 slots and read position 6, offset 3 lands in slot 1.
  _slots[(_readPos + offset) % _slots.size()] = std::move(packet);
  return true;
}

PacketPtr RtpPacketRing::Pop() {
  PacketPtr packet = std::move(_slots[_readPos]);
  _slots[_readPos].reset();
  _readPos = (_readPos + 1) % _slots.size();
  return packet;
}

}  // namespace Network
