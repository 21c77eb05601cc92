#pragma once
// A constant name table that the media library publishes at start-up and withdraws at tear-down,
// so that lookups behave as before start-up while the library is not running. Lock-free; a slot
// is a constinit global of the unit that owns the table.

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

namespace media::impl {

template <typename Table>
class LibraryTableSlot {
 public:
  constexpr explicit LibraryTableSlot(const Table& table) noexcept : _table(&table) {}
  LibraryTableSlot(const LibraryTableSlot&) = delete;
  LibraryTableSlot& operator=(const LibraryTableSlot&) = delete;

  void Publish() noexcept { _current.store(_table, std::memory_order_release); }
  void Withdraw() noexcept { _current.store(nullptr, std::memory_order_release); }
  // The table while the library runs; null before start-up and after tear-down.
  const Table* Get() const noexcept { return _current.load(std::memory_order_acquire); }

  // The value's name in the table, or `notStarted` while the library is not running.
  template <typename E>
  std::wstring_view NameOf(E value, std::wstring_view notStarted) const noexcept {
    const Table* table = Get();
    return table != nullptr ? table->NameOf(value) : notStarted;
  }
  // The value of an exact name; none while the library is not running.
  template <typename T = Table>
  auto Find(std::wstring_view name) const noexcept -> decltype(std::declval<const T&>().Find(name)) {
    const Table* table = Get();
    if (table == nullptr) return std::nullopt;
    return table->Find(name);
  }

 private:
  const Table* _table;
  std::atomic<const Table*> _current{nullptr};
};

}  // namespace media::impl
