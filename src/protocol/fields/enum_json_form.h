#pragma once
// How a record's JSON reader and writer treat one enumeration carried as its name: the value an
// absent member reads as, and the two converters. A constant; usable from any static initialiser.

#include <string_view>

template <typename E>
struct EnumJsonForm {
  E absentValue;                                      // an absent or non-text member reads as this
  std::wstring_view (*toName)(E value) noexcept;      // the name written for a value
  E (*fromName)(std::wstring_view name) noexcept;     // the value a present name reads as
};
