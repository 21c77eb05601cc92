/*
 * Maps label sets to metrics through two tables: byHash_ decides which series a set belongs to,
 * and the open-addressing table answers repeated lookups without a lock. Insert and FindByHash
 * both end in Enter, which grows the table when needed, puts the entry in and publishes the table.
 * Find follows current_ and probes slot by slot. Its acquire loads pair with the release stores in
 * Put and Enter, so a reader that sees a pointer also sees what was written before it.
 */
#include "foundation/metrics/label_set_index.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace metrics {

namespace {

constexpr size_t kInitialSlots = 16;
constexpr uint64_t kSeed1 = 0xA0761D6478BD642FULL;
constexpr uint64_t kMix1 = 0xE7037ED1A0B428DBULL;
constexpr uint64_t kSeed2 = 0x8EBC6AF09C88C6E3ULL;
constexpr uint64_t kMix2 = 0x589965CC75374CC3ULL;

uint64_t Load64(const char* p) noexcept {
  uint64_t v;
  // memcpy, as the text need not be aligned for a 64-bit read.
  std::memcpy(&v, p, 8);
  return v;
}

uint64_t Load32(const char* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

__extension__ using Product = unsigned __int128;

// Both halves of the 128-bit product folded together.
inline uint64_t Fold(uint64_t a, uint64_t b) noexcept {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// One string of a label set in both lanes: a multiplication each for up to 16 bytes. The
// strings hash independently of each other, so their multiplications overlap.
struct TextHash {
  uint64_t h1;
  uint64_t h2;
};

inline TextHash HashText(std::string_view text) noexcept {
  const char* p = text.data();
  size_t n = text.size();
  // The length goes into the seeds because the tail below does not show it: "a" and "aa" load the
  // same tail words.
  uint64_t h1 = kSeed1 ^ n, h2 = kSeed2 ^ n;
  // Leaves 1 to 16 bytes of a longer text for the tail: 20 bytes take one round and leave 4.
  while (n > 16) {
    const uint64_t a = Load64(p), b = Load64(p + 8);
    h1 = Fold(a ^ kMix1, b ^ h1);
    h2 = Fold(b ^ kMix2, a ^ h2);
    p += 16;
    n -= 16;
  }
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    a = Load64(p);
    // The two loads overlap below 16 bytes: for 11 bytes they cover bytes 0-7 and 3-10.
    b = Load64(p + n - 8);
  } else if (n >= 4) {
    a = Load32(p);
    b = Load32(p + n - 4);
  } else if (n > 0) {
    a = static_cast<uint64_t>(static_cast<uint8_t>(p[0])) << 16 |
        static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8 | static_cast<uint8_t>(p[n - 1]);
  }
  return {Fold(a ^ kMix1, b ^ h1), Fold(b ^ kMix2, a ^ h2)};
}

}  // namespace

// The strings joined in order: a rotation and a multiply-add per string, the position kept.
inline LabelSetIndex::Key LabelSetIndex::QuickHash(const Labels& labels) noexcept {
  uint64_t h1 = kSeed1, h2 = kSeed2;
  auto join = [&](const TextHash& t) {
    h1 = (h1 << 23 | h1 >> 41) * kMix1 + t.h1;
    h2 = (h2 << 29 | h2 >> 35) * kMix2 + t.h2;
  };
  for (const auto& [name, value] : labels) {
    join(HashText(name));
    join(HashText(value));
  }
  return {Fold(h1, kMix2) ^ h2, Fold(h2, kMix1) ^ h1};
}

// The size must be a power of two: 16 slots give mask 15 and shift 60, so SlotOf keeps the top 4
// bits.
LabelSetIndex::Table::Table(size_t size)
    : mask(size - 1), shift(64 - __builtin_ctzll(size)), slots(std::make_unique<Slot[]>(size)) {}

void LabelSetIndex::Table::Put(const Key& key, Metric* metric) noexcept {
  size_t at = SlotOf(key);
  while (slots[at].metric.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & mask;
  // The key goes first, as a reader compares it as soon as it sees the metric.
  slots[at].key = key;
  slots[at].metric.store(metric, std::memory_order_release);
}

Metric* LabelSetIndex::Find(const Labels& labels) const noexcept {
  const Table* table = current_.load(std::memory_order_acquire);
  if (table == nullptr) return nullptr;
  const Key key = QuickHash(labels);
  // Ends without a bound, because a table at most half full has a free slot to stop at.
  for (size_t at = table->SlotOf(key);; at = (at + 1) & table->mask) {
    const Slot& slot = table->slots[at];
    Metric* metric = slot.metric.load(std::memory_order_acquire);
    if (metric == nullptr || (slot.key.first == key.first && slot.key.second == key.second)) return metric;
  }
}

Metric* LabelSetIndex::FindByHash(const Labels& labels) {
  const auto found = byHash_.find(HashLabels(labels));
  if (found == byHash_.end()) return nullptr;
  // Another label set with the same HashLabels names the same series.
  Enter(labels, found->second);
  return found->second;
}

void LabelSetIndex::Insert(const Labels& labels, Metric* metric) {
  byHash_.emplace(HashLabels(labels), metric);
  Enter(labels, metric);
}

void LabelSetIndex::Enter(const Labels& labels, Metric* metric) {
  const size_t size = tables_.empty() ? 0 : tables_.back()->mask + 1;
  // The first entry makes 16 slots; the ninth gives 18 > 16 and doubles them to 32.
  if (++entered_ * 2 > size) {  // at most half full keeps probes short
    auto grown = std::make_unique<Table>(size == 0 ? kInitialSlots : size * 2);
    for (size_t i = 0; i < size; ++i) {
      const Slot& slot = tables_.back()->slots[i];
      if (Metric* old = slot.metric.load(std::memory_order_relaxed)) grown->Put(slot.key, old);
    }
    tables_.push_back(std::move(grown));
  }
  tables_.back()->Put(QuickHash(labels), metric);
  // Stored after Put, so a grown table appears with its entries complete.
  current_.store(tables_.back().get(), std::memory_order_release);
}

}  // namespace metrics
