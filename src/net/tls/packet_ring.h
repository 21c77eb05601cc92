#pragma once
// The plaintext a TLS socket's owner gave to Send, waiting for the service thread to encrypt it:
// a fixed ring of shared packets with its own mutex. Any thread pushes; the service thread pops,
// and wakes senders that sleep while the ring is full.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "net/packet.h"

namespace Network {

class PacketRing {
 public:
  static constexpr size_t kCapacity = 1000;

  // False when every place is taken.
  bool TryPush(SharedPacketPtr packet);
  // All `count` packets in order, or none (false) when fewer places are free.
  bool TryPushAll(const SharedPacketPtr* packets, size_t count);
  // Sleeps until `count` places are free, the ring is cleared, or `most` has passed.
  void WaitForRoom(size_t count, std::chrono::milliseconds most);
  // The oldest packet, or null.
  SharedPacketPtr TryPop();
  void Clear();
  size_t Size() const;
  // The bytes of the packets in the ring.
  size_t Bytes() const;

 private:
  mutable std::mutex _mutex;
  std::condition_variable _room;
  size_t _waiting = 0;  // senders asleep in WaitForRoom
  std::array<SharedPacketPtr, kCapacity> _slots;
  size_t _read = 0;
  size_t _count = 0;
  size_t _bytes = 0;
};

}  // namespace Network
