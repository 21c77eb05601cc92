#include "foundation/debug_log/log_line_budget.h"

#include "foundation/time/clock.h"

namespace {

constexpr int64_t kTicksPerMinute = 60 * foundation::kWallTicksPerSecond;
// A name longer than this is no component's: such a line goes to the shared stream.
constexpr size_t kMaxNameLength = 64;
// The shared stream of the lines that begin with no name.
constexpr size_t kSharedSlot = 0;
// Of the budget, the part kept for lines of level 0 and below: a tenth.
constexpr uint32_t kReserveDivisor = 10;
// A stream may hold at most 1/kShareDivisor of what is left of its lines' room.
constexpr uint32_t kShareDivisor = 3;

uint32_t MinuteOf(int64_t time) noexcept { return static_cast<uint32_t>(time / kTicksPerMinute); }

bool EndsName(uint32_t c) noexcept { return c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// FNV-1a over the name's code units; ASCII names hash alike in both encodings.
template <typename Char>
size_t SlotOf(std::basic_string_view<Char> text) noexcept {
  uint32_t hash = 2166136261u;
  size_t length = 0;
  for (; length < text.size() && length <= kMaxNameLength; ++length) {
    const auto c = static_cast<uint32_t>(text[length]);
    if (EndsName(c)) break;
    hash = (hash ^ c) * 16777619u;
  }
  if (length == 0 || length > kMaxNameLength) return kSharedSlot;
  // Slot 0 is the shared stream's alone.
  return 1 + hash % (LogLineBudget::kStreamSlots - 1);
}

}  // namespace

size_t LogLineBudget::StreamSlot(std::wstring_view text) noexcept { return SlotOf(text); }

size_t LogLineBudget::StreamSlot(std::string_view text) noexcept { return SlotOf(text); }

bool LogLineBudget::Admit(uint32_t limit, int64_t time, int level, size_t slot) noexcept {
  if (limit == 0) return true;
  const uint32_t minute = MinuteOf(time);
  const uint32_t kept = limit / kReserveDivisor;
  slot %= kStreamSlots;
  if (_ordinary.Admit(limit - kept, minute, slot)) return true;
  return level <= 0 && _kept.Admit(kept, minute, slot);
}

void LogLineBudget::Restart(int64_t time) noexcept {
  const uint32_t minute = MinuteOf(time);
  _ordinary.Reset(minute);
  _kept.Reset(minute);
}

bool LogLineBudget::Room::Admit(uint32_t size, uint32_t minute, size_t slot) noexcept {
  const uint32_t total = _total.Read(minute);
  if (total >= size) return false;
  // Below a third of what is left, rounded up: a stream that has written nothing yet passes.
  const uint32_t share = (size - total + kShareDivisor - 1) / kShareDivisor;
  MinuteCount& stream = _streams[slot];
  if (!stream.AddBelow(minute, share)) return false;
  if (_total.AddBelow(minute, size)) return true;
  stream.Remove(minute);  // other lines took the last of the room meanwhile
  return false;
}

void LogLineBudget::Room::Reset(uint32_t minute) noexcept {
  _total.Reset(minute);
  for (MinuteCount& stream : _streams) stream.Reset(minute);
}

uint32_t LogLineBudget::MinuteCount::Read(uint32_t minute) const noexcept {
  const uint64_t word = _word.load(std::memory_order_relaxed);
  const auto next = static_cast<uint32_t>(word >> 32);
  return static_cast<int32_t>(minute - next) >= 0 ? 0 : static_cast<uint32_t>(word);
}

bool LogLineBudget::MinuteCount::AddBelow(uint32_t minute, uint32_t limit) noexcept {
  uint64_t word = _word.load(std::memory_order_relaxed);
  for (;;) {
    const auto next = static_cast<uint32_t>(word >> 32);
    uint64_t updated;
    if (static_cast<int32_t>(minute - next) >= 0) {
      if (limit == 0) return false;
      updated = uint64_t{minute + 1} << 32 | 1;  // a new minute: this line is its first
    } else if (static_cast<uint32_t>(word) >= limit) {
      return false;
    } else {
      updated = word + 1;
    }
    if (_word.compare_exchange_weak(word, updated, std::memory_order_relaxed)) return true;
  }
}

void LogLineBudget::MinuteCount::Remove(uint32_t minute) noexcept {
  uint64_t word = _word.load(std::memory_order_relaxed);
  for (;;) {
    const auto next = static_cast<uint32_t>(word >> 32);
    if (static_cast<int32_t>(minute - next) >= 0 || static_cast<uint32_t>(word) == 0) return;
    if (_word.compare_exchange_weak(word, word - 1, std::memory_order_relaxed)) return;
  }
}

void LogLineBudget::MinuteCount::Reset(uint32_t minute) noexcept {
  _word.store(uint64_t{minute + 1} << 32, std::memory_order_relaxed);
}
