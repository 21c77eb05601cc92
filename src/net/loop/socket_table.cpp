/*
 * Keeps sockets in slots whose number each socket stores, beside a weight per slot and running
 * totals of free slots and load. Occupied slots never move, since growing and shrinking change
 * only the end. Insert needs a free slot, so GrowIfNeeded belongs before it.
 */
#include "net/loop/socket_table.h"

#include "net/socket/base_sock.h"

namespace Network {

bool SocketTable::GrowIfNeeded() {
  if (_free > kFreeReserve) return false;
  const size_t used = _slots.size() > _free ? _slots.size() - _free : 0;
  // Rounds to the next multiple strictly above the old size: with a step of 10, 20 slots would
  // become 30.
  const size_t size = (_slots.size() + kGrowthStep) / kGrowthStep * kGrowthStep;
  _slots.resize(size);
  _weights.resize(size, 0);
  _free = size - used;
  return true;
}

size_t SocketTable::Insert(const std::shared_ptr<BaseSock>& socket) {
  const size_t size = _slots.size();
  // _last may lie past the end after a shrink; the modulo brings it back into range.
  size_t slot = (_last + 3) % size;
  while (_slots[slot] && slot != _last % size) slot = (slot + 1) % size;
  _slots[slot] = socket;
  _weights[slot] = socket->GetLoadWeight();
  socket->SetServiceIndex(static_cast<int32_t>(slot));
  _last = slot;
  --_free;
  _load += _weights[slot];
  return slot;
}

SocketTable::RemoveOutcome SocketTable::Remove(BaseSock& socket, std::shared_ptr<BaseSock>& kept) {
  // Read as unsigned, so that -1 lies outside the table.
  const auto index = static_cast<size_t>(static_cast<uint32_t>(socket.GetServiceIndex()));
  if (index >= _slots.size()) return RemoveOutcome::kNotInTable;
  if (_slots[index].get() != &socket) return RemoveOutcome::kSlotHoldsOther;
  // The caller's reference keeps the socket alive through the calls below.
  kept = std::move(_slots[index]);
  _slots[index].reset();
  socket.SetServiceIndex(-1);
  ++_free;
  // Subtracts the weight recorded at insertion, so the total stays balanced even if the socket's
  // own weight has changed.
  _load -= _weights[index];
  _weights[index] = 0;
  return RemoveOutcome::kRemoved;
}

bool SocketTable::ShrinkIfNeeded() {
  bool shrunk = false;
  // An occupied last slot ends the shrinking, however many free slots lie before it.
  while (!_slots.empty() && !_slots.back() && _free > kFreeReserve) {
    _slots.pop_back();
    _weights.pop_back();
    --_free;
    shrunk = true;
  }
  return shrunk;
}

void SocketTable::Snapshot(std::vector<std::shared_ptr<BaseSock>>& out) const {
  for (const std::shared_ptr<BaseSock>& socket : _slots) {
    if (socket) out.push_back(socket);
  }
}

void SocketTable::TakeAll(std::vector<std::shared_ptr<BaseSock>>& out) {
  for (std::shared_ptr<BaseSock>& socket : _slots) {
    if (!socket) continue;
    socket->SetServiceIndex(-1);
    out.push_back(std::move(socket));
  }
  _slots.clear();
  _weights.clear();
  _last = 0;
  _free = 0;
  _load.store(0);
}

}  // namespace Network
