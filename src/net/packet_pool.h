#pragma once
// Packets made once and used again: a packet taken from the pool returns to it when its last
// owner lets it go, on whatever thread that happens (a socket loop after a send, the link that
// carried it, the receiver that rendered it), so a path that passes packets on in a steady state
// allocates none. The pool is made full, its limit of free packets made with it before a stream
// runs, so that the packets a path holds at once while a socket loop or a link lags a little come
// from it; beyond that it grows, keeps at most its limit of free packets and frees any beyond.
// One short lock guards the free list, never held for longer than a push or a pop.
//
// Packets may outlive the pool's owner: each holds the pool, which lives until the last one has
// come back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "net/packet.h"

namespace Network {

class PacketPool final : public std::enable_shared_from_this<PacketPool> {
  struct Private {};

 public:
  // Packets of `capacity` bytes; `keep` free ones are made at once, and at most so many kept.
  static std::shared_ptr<PacketPool> Create(size_t capacity, size_t keep);
  PacketPool(Private, size_t capacity, size_t keep);
  // Frees the packets it keeps; every other packet has come back by then.
  ~PacketPool();
  PacketPool(const PacketPool&) = delete;
  PacketPool& operator=(const PacketPool&) = delete;

  // An empty packet with at least the pool's capacity: a free one, or a new one (which then
  // belongs to the pool) when none is free.
  PacketPtr Get();

  size_t GetCapacity() const noexcept { return _capacity; }
  // Packets made since the pool was created, those made with it included: a pool that keeps up
  // makes no more.
  uint64_t GetMade() const;
  size_t GetFree() const;

 private:
  friend struct PacketDeleter;
  // Takes back a packet of this pool; keeps it when there is room, deletes it otherwise.
  void Return(Packet* packet) noexcept;

  const size_t _capacity;
  const size_t _keep;
  mutable std::mutex _mutex;
  std::vector<Packet*> _free;  // reserved to _keep, so returning never grows it
  uint64_t _made = 0;
};

}  // namespace Network
