#pragma once
// The socket table of a loop: one slot per socket in service, an empty slot holding null. It grows
// by 128 slots when 43 or fewer are free, shrinks from its end while more than 43 are free, and a
// search for a free slot starts three slots after the one filled last. Not thread-safe: the loop
// guards it with its table lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Network {

class BaseSock;

class SocketTable {
 public:
  static constexpr size_t kGrowthStep = 128;
  static constexpr size_t kFreeReserve = 43;

  size_t Size() const noexcept { return _slots.size(); }
  size_t Free() const noexcept { return _free; }
  size_t Used() const noexcept { return _slots.size() - _free; }
  // Safe to read without the table lock.
  uint64_t Load() const noexcept { return _load.load(std::memory_order_relaxed); }

  // Grows the table when few slots are free; true when it grew.
  bool GrowIfNeeded();
  // Puts the socket into a free slot, sets its service index and returns the slot. The table
  // must have a free slot (GrowIfNeeded first).
  size_t Insert(const std::shared_ptr<BaseSock>& socket);

  enum class RemoveOutcome { kRemoved, kSlotHoldsOther, kNotInTable };
  // Takes the socket out of the slot its service index names, handing the table's reference to
  // `kept` (so the socket is not destroyed under the caller's lock).
  RemoveOutcome Remove(BaseSock& socket, std::shared_ptr<BaseSock>& kept);
  // Drops empty slots from the end while many are free; true when it dropped any.
  bool ShrinkIfNeeded();

  // Appends every socket in the table to `out`, in slot order.
  void Snapshot(std::vector<std::shared_ptr<BaseSock>>& out) const;
  // Moves every socket into `out`, in slot order, sets their service indexes to -1 and empties
  // the table.
  void TakeAll(std::vector<std::shared_ptr<BaseSock>>& out);

 private:
  std::vector<std::shared_ptr<BaseSock>> _slots;
  std::vector<uint32_t> _weights;  // the load weight each socket added, taken off as added
  size_t _last = 0;
  size_t _free = 0;
  std::atomic<uint64_t> _load{0};
};

}  // namespace Network
