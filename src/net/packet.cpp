/*
 * Manages a packet's byte buffer: whatever raises the capacity goes through Reallocate, which
 * carries over only the bytes in use. Resize reserves extra room so that repeated appends copy
 * less often, while Reserve and the constructor take the exact amount.
 */
#include "net/packet.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace Network {

Packet::Packet(size_t capacity) {
  if (capacity != 0) Reallocate(capacity);
}

PacketPtr Packet::Create(size_t capacity) { return PacketPtr(new Packet(capacity)); }

void Packet::Reallocate(size_t capacity) {
  // Uninitialised on purpose: bytes beyond the size are not part of the packet.
  auto data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (_size != 0) std::memcpy(data.get(), _data.get(), _size);
  _data = std::move(data);
  _capacity = capacity;
}

void Packet::Append(const void* source, size_t count) {
  if (source == nullptr || count == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(source);
  const size_t at = _size;
  // A source inside this packet moves along when the packet grows.
  const uint8_t* begin = _data.get();
  // std::less gives an order even for pointers into unrelated buffers, which the built-in
  // operators do not promise.
  const bool inside = begin != nullptr && std::less_equal<>()(begin, bytes) && std::less<>()(bytes, begin + _size);
  const size_t offset = inside ? static_cast<size_t>(bytes - begin) : 0;
  Resize(_size + count);
  std::memmove(_data.get() + at, inside ? _data.get() + offset : bytes, count);
}

void Packet::Resize(size_t n) {
  // From a capacity of 100, a size of 101 reserves 150 and a size of 400 reserves 400.
  if (n > _capacity) Reallocate(std::max(n, _capacity + _capacity / 2));
  // Also clears old bytes left behind by an earlier shrink or Consume.
  if (n > _size) std::memset(_data.get() + _size, 0, n - _size);
  _size = n;
}

void Packet::Reserve(size_t n) {
  if (n > _capacity) Reallocate(n);
}

void Packet::Consume(size_t n) noexcept {
  if (n == 0) return;
  if (n >= _size) {
    _size = 0;
    return;
  }
  std::memmove(_data.get(), _data.get() + n, _size - n);
  _size -= n;
}

}  // namespace Network
