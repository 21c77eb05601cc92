/*
 * Keeps packets first in, first out in a circular array, its free end derived from the read index
 * and the count. One mutex keeps indexes and byte total in step. WaitForRoom reserves nothing, so
 * its caller must push again and may be refused.
 */
#include "net/tls/packet_ring.h"

#include <algorithm>

namespace Network {

bool PacketRing::TryPush(SharedPacketPtr packet) { return TryPushAll(&packet, 1); }

bool PacketRing::TryPushAll(const SharedPacketPtr* packets, size_t count) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (kCapacity - _count < count) return false;
  for (size_t i = 0; i < count; ++i) {
    // With _read 998 and _count 3, the first packet lands in slot 1.
    _slots[(_read + _count + i) % kCapacity] = packets[i];
    _bytes += packets[i] ? packets[i]->GetSize() : 0;
  }
  _count += count;
  return true;
}

void PacketRing::WaitForRoom(size_t count, std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(_mutex);
  ++_waiting;
  _room.wait_for(lock, most, [&] { return kCapacity - _count >= count; });
  --_waiting;
}

SharedPacketPtr PacketRing::TryPop() {
  SharedPacketPtr packet;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_count == 0) return nullptr;
    packet = std::move(_slots[_read]);
    _read = (_read + 1) % kCapacity;
    --_count;
    // Capped so that a packet that grew after its push can't wrap the unsigned total.
    _bytes -= packet ? std::min(_bytes, packet->GetSize()) : 0;
    // Wakes all, since sleepers may need different counts.
    if (_waiting != 0) _room.notify_all();
  }
  return packet;
}

void PacketRing::Clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  for (SharedPacketPtr& slot : _slots) slot.reset();
  _read = 0;
  _count = 0;
  _bytes = 0;
  _room.notify_all();
}

size_t PacketRing::Size() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _count;
}

size_t PacketRing::Bytes() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _bytes;
}

}  // namespace Network
