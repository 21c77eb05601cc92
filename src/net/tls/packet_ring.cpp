#include "net/tls/packet_ring.h"

namespace Network {

bool PacketRing::TryPush(SharedPacketPtr packet) { return TryPushAll(&packet, 1); }

bool PacketRing::TryPushAll(const SharedPacketPtr* packets, size_t count) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (kCapacity - _count < count) return false;
  for (size_t i = 0; i < count; ++i) _slots[(_read + _count + i) % kCapacity] = packets[i];
  _count += count;
  return true;
}

SharedPacketPtr PacketRing::TryPop() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_count == 0) return nullptr;
  SharedPacketPtr packet = std::move(_slots[_read]);
  _read = (_read + 1) % kCapacity;
  --_count;
  return packet;
}

void PacketRing::Clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  for (SharedPacketPtr& slot : _slots) slot.reset();
  _read = 0;
  _count = 0;
}

size_t PacketRing::Size() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _count;
}

}  // namespace Network
