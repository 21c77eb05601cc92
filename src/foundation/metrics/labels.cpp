/*
 * Checks names and hashes label sets. Both name checks first ask CheckNameStart and then test the
 * characters one by one, with the colon as their one difference. HashLabels folds one hash per
 * string into a running value, where the order of the strings matters.
 */
#include "foundation/metrics/labels.h"

namespace metrics {

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void Combine(uint64_t& h, uint64_t part) noexcept { h ^= part + 2654435769ULL + (h << 6) + (h >> 2); }

}  // namespace

bool CheckNameStart(std::string_view name) noexcept {
  if (name.empty() || IsDigit(name[0])) return false;
  // "_a" passes and "__a" fails.
  return !(name.size() >= 2 && name[0] == '_' && name[1] == '_');
}

bool CheckMetricName(std::string_view name) noexcept {
  if (!CheckNameStart(name)) return false;
  for (const char c : name) {
    if (!IsDigit(c) && !IsLetter(c) && c != '_' && c != ':') return false;
  }
  return true;
}

bool CheckLabelName(std::string_view name) noexcept {
  if (!CheckNameStart(name)) return false;
  for (const char c : name) {
    if (!IsDigit(c) && !IsLetter(c) && c != '_') return false;
  }
  return true;
}

uint64_t Fnv1a64(std::string_view bytes) noexcept {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    // Without the cast, a byte of 0x80 or more in a signed char would extend its sign into the
    // upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

uint64_t HashLabels(const Labels& labels) noexcept {
  uint64_t h = 0;
  for (const auto& [name, value] : labels) {
    Combine(h, Fnv1a64(name));
    Combine(h, Fnv1a64(value));
  }
  return h;
}

}  // namespace metrics
