#pragma once
// The packets a stream socket has yet to write, in order: any thread pushes at the back (a sender,
// an audio thread among them), the socket's service thread pops at the front and puts back what
// the system did not take. A ring of slots under one short lock that grows when it is full and
// never shrinks, so that a queue which has once held its usual number of packets takes and gives
// them without allocating. No bound of its own: an owner that a peer can stall bounds what it
// queues by the queue's packets and bytes (the control link's send-queue guard and byte bound).

#include <cstddef>
#include <mutex>
#include <vector>

#include "net/packet.h"

namespace Network {

class PacketQueue {
 public:
  PacketQueue() = default;
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // Appends at the back.
  void PushBack(SharedPacketPtr packet);
  // Appends `count` packets copied from `first` on, in order and with no other push between them.
  void PushBackRange(const SharedPacketPtr* first, size_t count);
  // Puts a packet back at the front (the rest of one the system took only in part).
  void PushFront(SharedPacketPtr packet);
  // The packet taken from the front, or null when the queue is empty.
  SharedPacketPtr TryPop();
  // Lets every packet go; the slots stay.
  void Clear();
  size_t Size() const;
  // The bytes of the packets queued (a packet sent in part counts whole).
  size_t Bytes() const;

 private:
  // Room for `more` packets beyond those queued (under the lock).
  void MakeRoom(size_t more);

  mutable std::mutex _mutex;
  std::vector<SharedPacketPtr> _slots;
  size_t _front = 0;
  size_t _count = 0;
  size_t _bytes = 0;
};

}  // namespace Network
