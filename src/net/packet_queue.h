#pragma once
// The packets a stream socket has yet to write, in order: any thread pushes at the back (a sender,
// an audio thread among them), the socket's service thread looks at the packets at the front,
// writes them in one send and takes away those the system took whole. A ring of slots under one
// short lock that grows when it is full and never shrinks, so that a queue which has once held
// its usual number of packets takes and gives them without allocating. No bound of its own: an
// owner that a peer can stall bounds what it queues by the queue's packets and bytes (the control
// link's send-queue guard and byte bound).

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
  // Copies of the first packets, at most `max`, into `out` in order; how many. They stay queued:
  // the one thread that takes from the front (a socket's service thread, under the socket's lock,
  // which Clear also takes) finds them there until it drops them.
  size_t PeekFront(SharedPacketPtr* out, size_t max) const;
  // Takes the first `count` packets away (at most as many as are queued).
  void DropFront(size_t count);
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
