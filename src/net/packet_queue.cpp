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

size_t PacketQueue::PeekFront(SharedPacketPtr* out, size_t max) const {
  std::lock_guard lock(_mutex);
  const size_t count = std::min(max, _count);
  for (size_t i = 0; i < count; ++i) out[i] = _slots[(_front + i) % _slots.size()];
  return count;
}

void PacketQueue::DropFront(size_t count) {
  std::lock_guard lock(_mutex);
  count = std::min(count, _count);
  for (size_t i = 0; i < count; ++i) {
    SharedPacketPtr& slot = _slots[(_front + i) % _slots.size()];
    _bytes -= slot ? std::min(_bytes, slot->GetSize()) : 0;
    // A pooled packet's return takes only its pool's short lock.
    slot.reset();
  }
  if (count != 0) _front = (_front + count) % _slots.size();
  _count -= count;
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
