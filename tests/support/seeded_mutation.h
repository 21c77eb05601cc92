#pragma once
// Small seeded edits of a fuzz seed, for the mutation tests that run a fuzz target's check in the
// normal suite: replaced, inserted, lost and repeated bytes, and optionally flipped bits.

#include <cstddef>
#include <random>
#include <string>

namespace test_support {

struct MutationShape {
  int maxEdits = 3;          // 1 … maxEdits edits per input
  bool flipBits = false;     // a fifth kind of edit: one bit of a byte flipped
  size_t maxErase = 3;       // bytes one edit removes, 1 … maxErase
  size_t maxRepeat = 12;     // bytes one edit repeats, 0 … maxRepeat - 1
  size_t keepPrefix = 0;     // leading bytes never edited (a stream kind byte)
  std::string alphabet;      // bytes an edit writes; empty: any byte
};

inline std::string Mutate(std::string text, std::mt19937_64& rng, const MutationShape& shape) {
  const size_t keep = shape.keepPrefix;
  const auto pick = [&] {
    return shape.alphabet.empty() ? static_cast<char>(rng()) : shape.alphabet[rng() % shape.alphabet.size()];
  };
  for (int edits = 1 + static_cast<int>(rng() % shape.maxEdits); edits > 0 && text.size() > keep; --edits) {
    const size_t at = keep + rng() % (text.size() - keep);
    switch (rng() % (shape.flipBits ? 5 : 4)) {
      case 0: text[at] = pick(); break;
      case 1: text.insert(at, 1, pick()); break;
      case 2: text.erase(at, 1 + rng() % shape.maxErase); break;
      case 3: text.insert(at, text.substr(keep + rng() % (text.size() - keep), rng() % shape.maxRepeat)); break;
      default: text[at] = static_cast<char>(text[at] ^ (1 << (rng() % 8))); break;
    }
  }
  return text;
}

}  // namespace test_support
