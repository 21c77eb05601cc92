#include "net/packet_pool.h"

namespace Network {

std::shared_ptr<PacketPool> PacketPool::Create(size_t capacity, size_t keep) {
  return std::make_shared<PacketPool>(Private{}, capacity, keep);
}

PacketPool::PacketPool(Private, size_t capacity, size_t keep) : _capacity(capacity), _keep(keep) {
  _free.reserve(keep);
  for (size_t i = 0; i < keep; ++i) _free.push_back(new Packet(capacity));
  _made = keep;
}

PacketPool::~PacketPool() {
  for (Packet* packet : _free) delete packet;
}

PacketPtr PacketPool::Get() {
  Packet* packet = nullptr;
  {
    std::lock_guard lock(_mutex);
    if (!_free.empty()) {
      packet = _free.back();
      _free.pop_back();
    } else {
      ++_made;
    }
  }
  if (packet == nullptr) packet = new Packet(_capacity);
  packet->_size = 0;
  // Holding the pool keeps it alive until the packet is back; no allocation, a count.
  packet->_pool = shared_from_this();
  return PacketPtr(packet);
}

void PacketPool::Return(Packet* packet) noexcept {
  // Let go of the pool outside the lock: this may be its last holder.
  const std::shared_ptr<PacketPool> self = std::move(packet->_pool);
  bool kept = false;
  {
    std::lock_guard lock(_mutex);
    if (_free.size() < _keep) {
      _free.push_back(packet);
      kept = true;
    }
  }
  if (!kept) delete packet;
}

uint64_t PacketPool::GetMade() const {
  std::lock_guard lock(_mutex);
  return _made;
}

size_t PacketPool::GetFree() const {
  std::lock_guard lock(_mutex);
  return _free.size();
}

void PacketDeleter::operator()(Packet* packet) const noexcept {
  if (packet == nullptr) return;
  if (PacketPool* pool = packet->_pool.get()) {
    pool->Return(packet);
  } else {
    delete packet;
  }
}

}  // namespace Network
