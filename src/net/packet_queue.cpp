#include "net/packet_queue.h"

#include <algorithm>
#include <utility>

namespace Network {
namespace {

// The slots of a queue's first growth: a control link's usual burst of frames and messages.
constexpr size_t kFirstSlots = 64;

}  // namespace

void PacketQueue::MakeRoom(size_t more) {
  if (_slots.size() - _count >= more) return;
  std::vector<SharedPacketPtr> grown(std::max({kFirstSlots, _slots.size() * 2, _count + more}));
  for (size_t i = 0; i < _count; ++i) grown[i] = std::move(_slots[(_front + i) % _slots.size()]);
  _slots.swap(grown);
  _front = 0;
}

void PacketQueue::PushBack(SharedPacketPtr packet) { PushBackRange(&packet, 1); }

void PacketQueue::PushBackRange(const SharedPacketPtr* first, size_t count) {
  std::lock_guard lock(_mutex);
  MakeRoom(count);
  for (size_t i = 0; i < count; ++i) {
    _slots[(_front + _count + i) % _slots.size()] = first[i];
    _bytes += first[i] ? first[i]->GetSize() : 0;
  }
  _count += count;
}

void PacketQueue::PushFront(SharedPacketPtr packet) {
  std::lock_guard lock(_mutex);
  MakeRoom(1);
  _front = (_front + _slots.size() - 1) % _slots.size();
  _bytes += packet ? packet->GetSize() : 0;
  _slots[_front] = std::move(packet);
  ++_count;
}

SharedPacketPtr PacketQueue::TryPop() {
  std::lock_guard lock(_mutex);
  if (_count == 0) return nullptr;
  SharedPacketPtr packet = std::move(_slots[_front]);
  _front = (_front + 1) % _slots.size();
  --_count;
  _bytes -= packet ? std::min(_bytes, packet->GetSize()) : 0;
  return packet;
}

void PacketQueue::Clear() {
  std::lock_guard lock(_mutex);
  // A pooled packet's return takes only its pool's short lock; the slots stay for the next ones.
  for (size_t i = 0; i < _count; ++i) _slots[(_front + i) % _slots.size()].reset();
  _front = 0;
  _count = 0;
  _bytes = 0;
}

size_t PacketQueue::Size() const {
  std::lock_guard lock(_mutex);
  return _count;
}

size_t PacketQueue::Bytes() const {
  std::lock_guard lock(_mutex);
  return _bytes;
}

}  // namespace Network
