#pragma once
// The byte buffer in which datagrams, stream chunks, RTP packets and serialised messages travel
// from one component to the next. A packet has one owner at a time and is handed on by moving
// that ownership (PacketPtr); shared handles (SharedPacketPtr) are only read. No locks: a packet
// is used by one thread at a time, its owner. A packet taken from a PacketPool (packet_pool.h)
// goes back to its pool when its last owner lets it go, whichever thread that is.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Network {

class Packet;
class PacketPool;

// Deletes a packet, or gives a pooled one back to its pool.
struct PacketDeleter {
  void operator()(Packet* packet) const noexcept;
};

// The one owner of a packet.
using PacketPtr = std::unique_ptr<Packet, PacketDeleter>;
// A packet shared between readers (received TCP data).
using SharedPacketPtr = std::shared_ptr<Packet>;

class Packet {
 public:
  // An empty packet with exactly `capacity` bytes reserved (nothing allocated for 0).
  explicit Packet(size_t capacity = 0);
  virtual ~Packet() = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // A new, uniquely owned packet of size 0 with exactly `capacity` bytes reserved.
  static PacketPtr Create(size_t capacity);

  // The first byte; valid until an operation raises the capacity. Null while nothing is reserved.
  uint8_t* GetData() noexcept { return _data.get(); }
  const uint8_t* GetData() const noexcept { return _data.get(); }
  // The bytes in use.
  size_t GetSize() const noexcept { return _size; }
  // The bytes reserved.
  size_t GetCapacity() const noexcept { return _capacity; }

  // Appends `count` bytes copied from `source` (which may lie inside this packet); nothing for a
  // null source or a count of 0.
  void Append(const void* source, size_t count);
  // Sets the size to n; bytes gained are zero, shrinking keeps the capacity. Beyond the capacity
  // the packet reallocates to the larger of n and one and a half times the old capacity.
  void Resize(size_t n);
  // Raises the capacity to exactly n when it is smaller; never shrinks, never changes the bytes.
  void Reserve(size_t n);
  // Drops the first n bytes, moving the rest to the front; n at or above the size empties it.
  void Consume(size_t n) noexcept;

 private:
  friend class PacketPool;
  friend struct PacketDeleter;

  void Reallocate(size_t capacity);

  std::unique_ptr<uint8_t[]> _data;
  size_t _size = 0;
  size_t _capacity = 0;
  // The pool the packet returns to; none for a packet of its own.
  std::shared_ptr<PacketPool> _pool;
};

}  // namespace Network
