#pragma once
// The closed range a number read from JSON must lie in, for the readers that refuse a value a
// buffer or a stream would be sized from (BoundedCodec and BoundedField in field_kinds.h) and for
// the checks of a peer's messages that take the same range. A constant value; any thread.

namespace JSON {

template <typename T>
struct NumberBound {
  T min;
  T max;

  // min <= value <= max; false for a NaN.
  constexpr bool Contains(T value) const noexcept { return value >= min && value <= max; }

  constexpr bool operator==(const NumberBound&) const = default;
};

}  // namespace JSON
