#pragma once
// An enum holding any value, named or not, so that tests reach the names' fallbacks.

namespace test_support {

template <typename E, typename Value>
constexpr E As(Value value) {
  return static_cast<E>(value);
}

}  // namespace test_support
