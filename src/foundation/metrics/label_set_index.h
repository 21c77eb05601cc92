#pragma once
// A family's lookup of the metric of a label set. A series is identified by HashLabels,
// computed once when a label set is first seen (FindByHash, Insert): the byte-serial hash costs
// more than the rest of a lookup. Every later lookup of that set goes through a quick table
// instead, keyed by a 128-bit word-at-a-time hash of the label set (two independent lanes, so a
// false match is far less likely than a HashLabels collision, which the series rule accepts),
// with open addressing over a power-of-two array. Find runs without a lock beside the one
// writer the family's mutex admits: a slot is published by its metric pointer, a grown table by
// the table pointer, and replaced tables stay alive until the index goes, as entries are never
// removed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/metrics/labels.h"

namespace metrics {

class Metric;

class LabelSetIndex {
 public:
  LabelSetIndex() = default;
  LabelSetIndex(const LabelSetIndex&) = delete;
  LabelSetIndex& operator=(const LabelSetIndex&) = delete;

  // The metric the label set was entered with, or null. Any thread, no lock.
  Metric* Find(const Labels& labels) const noexcept;
  // The rest under the family's mutex.
  // For a label set Find does not know: the metric entered under its HashLabels, which the set
  // then also finds through Find; null when there is none.
  Metric* FindByHash(const Labels& labels);
  // Enters a label set that FindByHash did not know.
  void Insert(const Labels& labels, Metric* metric);

 private:
  struct Key {
    uint64_t first;
    uint64_t second;
  };
  struct Slot {
    std::atomic<Metric*> metric{nullptr};  // null: free; set last, with release
    Key key{};
  };
  struct Table {
    explicit Table(size_t size);
    // Fibonacci hashing: the top bits of the product spread any hash over the table.
    size_t SlotOf(const Key& key) const noexcept {
      return static_cast<size_t>((key.first * 0x9E3779B97F4A7C15ULL) >> shift);
    }
    void Put(const Key& key, Metric* metric) noexcept;

    const size_t mask;
    const int shift;
    const std::unique_ptr<Slot[]> slots;
  };

  static Key QuickHash(const Labels& labels) noexcept;
  void Enter(const Labels& labels, Metric* metric);

  std::atomic<const Table*> current_{nullptr};
  std::vector<std::unique_ptr<Table>> tables_;    // the current one last
  size_t entered_ = 0;
  std::unordered_map<uint64_t, Metric*> byHash_;  // HashLabels of a label set -> its metric
};

}  // namespace metrics
