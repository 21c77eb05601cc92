#pragma once
// The brain's statistic tree: a JSON object in which items are declared by path with a caption
// ("name") and given current values ("val"). Every declaration and value sets the changed flag.
// Used from the brain thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/json_value.h"

class StatisticCollector {
 public:
  StatisticCollector() = default;
  StatisticCollector(const StatisticCollector&) = delete;
  StatisticCollector& operator=(const StatisticCollector&) = delete;

  // Finds or makes the item (an object) at the path, split at '/', and sets its "name" to the
  // caption when one is given. False, and nothing changed, for an empty path.
  bool DeclareItem(std::wstring_view path, const std::optional<std::wstring>& caption = std::nullopt);
  // Sets "val" of the item at the path (made when missing); false for an empty path.
  bool SetValue(std::wstring_view path, const JSON::Value& value);
  bool SetValue(std::wstring_view path, int64_t value);

  const JSON::Value& Tree() const noexcept { return tree_; }
  bool IsChanged() const noexcept { return changed_; }
  // For the reader of the tree, once it has taken the current values.
  void ClearChanged() noexcept { changed_ = false; }

 private:
  JSON::Value tree_;
  bool changed_ = true;
};

std::shared_ptr<StatisticCollector> MakeStatisticCollector();
