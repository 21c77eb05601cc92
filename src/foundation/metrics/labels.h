#pragma once
// Label sets of metrics and the rules for metric and label names. Free functions, no state.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace metrics {

// Label name -> label value, UTF-8, ordered bytewise by name.
using Labels = std::map<std::string, std::string>;

// Not empty, not starting with a digit, not starting with "__" ("_" alone passes).
bool CheckNameStart(std::string_view name) noexcept;
// CheckNameStart, and only 0-9, ':', A-Z, '_' and a-z.
bool CheckMetricName(std::string_view name) noexcept;
// CheckNameStart, and only 0-9, A-Z, '_' and a-z (no colon).
bool CheckLabelName(std::string_view name) noexcept;

// The 64-bit FNV-1a hash of the bytes (standard offset basis and prime).
uint64_t Fnv1a64(std::string_view bytes) noexcept;
// Combines the FNV-1a hashes of every name and value in key order; the empty set gives 0.
uint64_t HashLabels(const Labels& labels) noexcept;

}  // namespace metrics
