/*
 * Keeps packets in a circle of slots addressed by offset from the read position; Pop moves out the
 * slot there, empty if nothing was put, and advances by one.
 */
#include "net/rtp/rtp_packet_ring.h"

#include <utility>

namespace Network {

RtpPacketRing::RtpPacketRing(uint32_t slots) : _slots(slots == 0 ? 1 : slots) {}

bool RtpPacketRing::Put(uint64_t offset, SharedPacketPtr packet) {
  if (offset >= _slots.size()) return false;
  _slots[(_readPos + offset) % _slots.size()] = std::move(packet);
  return true;
}

SharedPacketPtr RtpPacketRing::Pop() {
  SharedPacketPtr packet = std::move(_slots[_readPos]);
  _slots[_readPos].reset();
  _readPos = (_readPos + 1) % _slots.size();
  return packet;
}

}  // namespace Network
