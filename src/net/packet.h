#pragma once
// The byte buffer in which datagrams, stream chunks, RTP packets and serialised messages travel
// from one component to the next. A packet has one owner at a time and is handed on by moving
// that ownership (PacketPtr); shared handles (SharedPacketPtr) are only read. No locks: a packet
// is used by one thread at a time, its owner. A packet taken from a PacketPool (packet_pool.h)
// goes back to its pool when its last owner lets it go, whichever thread that is.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace Network {

class Packet;
class PacketPool;

// Deletes a packet, or gives a pooled one back to its pool.
struct PacketDeleter {
  void operator()(Packet* packet) const noexcept;
};

// The one owner of a packet.
using PacketPtr = std::unique_ptr<Packet, PacketDeleter>;
class SharedPacketPtr;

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

  friend class SharedPacketPtr;
  // The shared handles that hold the packet; 0 while it has one owner.
  std::atomic<uint32_t> _shares{0};
};

// A packet shared between readers: a frame both in a link's send queue and with its sender, a
// datagram sent by two sockets in turn. The count of handles lives in the packet, so sharing a
// packet (a pooled one too) allocates nothing; the last handle gives it to PacketDeleter, which
// returns a pooled packet to its pool. Handles may be copied and dropped on different threads.
// Used as std::shared_ptr is: ->, *, get, bool, reset, copy, move, comparison.
class SharedPacketPtr {
 public:
  SharedPacketPtr() noexcept = default;
  SharedPacketPtr(std::nullptr_t) noexcept {}
  // Takes the packet from its one owner.
  SharedPacketPtr(PacketPtr&& packet) noexcept : _packet(packet.release()) {
    if (_packet != nullptr) _packet->_shares.store(1, std::memory_order_relaxed);
  }
  SharedPacketPtr(const SharedPacketPtr& other) noexcept : _packet(other._packet), _owns(other._owns) { Hold(); }
  SharedPacketPtr(SharedPacketPtr&& other) noexcept
      : _packet(std::exchange(other._packet, nullptr)), _owns(std::exchange(other._owns, true)) {}
  SharedPacketPtr& operator=(SharedPacketPtr other) noexcept {
    swap(other);
    return *this;
  }
  ~SharedPacketPtr() { Release(); }

  // A handle that holds no share: whoever owns the packet keeps it while the handle is used.
  static SharedPacketPtr View(Packet& packet) noexcept {
    SharedPacketPtr view;
    view._packet = &packet;
    view._owns = false;
    return view;
  }

  Packet* get() const noexcept { return _packet; }
  Packet& operator*() const noexcept { return *_packet; }
  Packet* operator->() const noexcept { return _packet; }
  explicit operator bool() const noexcept { return _packet != nullptr; }
  void reset() noexcept { SharedPacketPtr().swap(*this); }
  void swap(SharedPacketPtr& other) noexcept {
    std::swap(_packet, other._packet);
    std::swap(_owns, other._owns);
  }
  // The handles sharing the packet; 0 for an empty handle or a view.
  long use_count() const noexcept {
    return _packet != nullptr && _owns ? static_cast<long>(_packet->_shares.load(std::memory_order_relaxed)) : 0;
  }

  friend bool operator==(const SharedPacketPtr& a, const SharedPacketPtr& b) noexcept { return a._packet == b._packet; }
  friend bool operator==(const SharedPacketPtr& a, std::nullptr_t) noexcept { return a._packet == nullptr; }

 private:
  void Hold() noexcept {
    if (_packet != nullptr && _owns) _packet->_shares.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() noexcept {
    // The last holder sees every other holder's use of the packet before it lets it go.
    if (_packet != nullptr && _owns && _packet->_shares.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      PacketDeleter()(_packet);
    }
  }

  Packet* _packet = nullptr;
  bool _owns = true;  // false for a view
};

}  // namespace Network
