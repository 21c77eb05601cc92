#pragma once
// Two-way name tables of enumerations: value to name and name to value, built at compile time
// from a list of {value, L"name"} rows, so a table is a constant (constant-initialised; safe to
// read from any static initialiser and from any thread) and a lookup allocates nothing.
//
//   constexpr auto kStateNames = MakeEnumNameTable<State>({{State::Off, L"Off"}, ...});
//   kStateNames.NameOf(State::Off)            -> L"Off"; the default name (empty) when unknown
//   kStateNames.Find(L"Off")                  -> optional value; exact, case-sensitive
//   kStateNames.ValueOf(L"x")                 -> the table's default value (0 unless set)
//   kStateNames.ValueOf(L"x", State::Listen)  -> the caller's fallback
//
// Building rules: a value listed twice keeps the first name given for it; a name listed for
// several values reads as the smallest of them. A plain table reads back only the name each value
// writes; an alias table (MakeEnumAliasNameTable) also reads every further name of a value.
// WithDefault sets the name written for unknown values and the value read for unknown names.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

template <typename E>
struct EnumNameRow {
  E value;
  const wchar_t* name;  // a NUL-terminated text that outlives the table (a literal)
};

enum class EnumNameKind {
  Plain,    // a name lookup knows only the name each value writes
  Aliases,  // a name lookup also knows the further names of a value
};

template <typename E, size_t N>
class EnumNameTable {
  static_assert(std::is_enum_v<E> || std::is_integral_v<E>, "an enumeration or integer type");

 public:
  using Row = EnumNameRow<E>;

  constexpr EnumNameTable(const Row (&rows)[N], EnumNameKind kind) {
    for (const Row& row : rows) InsertByValue(row);
    if (kind == EnumNameKind::Plain) {
      for (size_t i = 0; i < _valueCount; ++i) InsertByName(_byValue[i]);
    } else {
      // Ascending value order, each value's names in the order given, so that a name shared by
      // several values reads as the smallest.
      for (size_t i = 0; i < _valueCount; ++i) {
        for (const Row& row : rows) {
          if (Key(row.value) == Key(_byValue[i].value)) InsertByName(row);
        }
      }
    }
  }

  // A copy that writes `name` for values not in the table and reads `value` for unknown names.
  constexpr EnumNameTable WithDefault(E value, const wchar_t* name) const {
    EnumNameTable copy = *this;
    copy._defaultValue = value;
    copy._defaultName = name;
    return copy;
  }

  // The value's name, or the default name (empty unless set). The view's text is NUL-terminated,
  // so data() may be passed where a C string is expected.
  constexpr std::wstring_view NameOf(E value) const noexcept {
    const Row* row = FindValueRow(value);
    return row != nullptr ? std::wstring_view(row->name) : std::wstring_view(_defaultName);
  }

  // The value whose name equals `name` exactly; none for any other text.
  constexpr std::optional<E> Find(std::wstring_view name) const noexcept {
    size_t low = 0;
    size_t high = _nameCount;
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      if (std::wstring_view(_byName[mid].name) < name) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low < _nameCount && std::wstring_view(_byName[low].name) == name) {
      return _byName[low].value;
    }
    return std::nullopt;
  }

  // An absent text gives no value; a present one is looked up as by Find. Takes any optional
  // text (std::optional<std::wstring>, std::optional<std::wstring_view>).
  template <typename Text>
  constexpr std::optional<E> FindOptional(const std::optional<Text>& name) const noexcept {
    if (!name) return std::nullopt;
    return Find(std::wstring_view(*name));
  }

  constexpr E ValueOf(std::wstring_view name, E fallback) const noexcept {
    return Find(name).value_or(fallback);
  }
  // Unknown names read as the table's default value: 0 unless WithDefault set another.
  constexpr E ValueOf(std::wstring_view name) const noexcept { return ValueOf(name, _defaultValue); }

  constexpr bool Contains(E value) const noexcept { return FindValueRow(value) != nullptr; }
  constexpr E DefaultValue() const noexcept { return _defaultValue; }
  constexpr std::wstring_view DefaultName() const noexcept { return _defaultName; }

 private:
  using KeyType =
      typename std::conditional_t<std::is_enum_v<E>, std::underlying_type<E>,
                                  std::type_identity<E>>::type;
  static constexpr KeyType Key(E value) noexcept { return static_cast<KeyType>(value); }

  constexpr const Row* FindValueRow(E value) const noexcept {
    size_t low = 0;
    size_t high = _valueCount;
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      if (Key(_byValue[mid].value) < Key(value)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low < _valueCount && Key(_byValue[low].value) == Key(value) ? &_byValue[low] : nullptr;
  }

  constexpr void InsertByValue(const Row& row) {
    size_t at = 0;
    while (at < _valueCount && Key(_byValue[at].value) < Key(row.value)) ++at;
    if (at < _valueCount && Key(_byValue[at].value) == Key(row.value)) return;  // first kept
    for (size_t i = _valueCount; i > at; --i) _byValue[i] = _byValue[i - 1];
    _byValue[at] = row;
    ++_valueCount;
  }

  constexpr void InsertByName(const Row& row) {
    const std::wstring_view name(row.name);
    size_t at = 0;
    while (at < _nameCount && std::wstring_view(_byName[at].name) < name) ++at;
    if (at < _nameCount && std::wstring_view(_byName[at].name) == name) return;  // first kept
    for (size_t i = _nameCount; i > at; --i) _byName[i] = _byName[i - 1];
    _byName[at] = row;
    ++_nameCount;
  }

  std::array<Row, N> _byValue{};  // distinct values, ascending; the first name of each
  std::array<Row, N> _byName{};   // distinct names, ascending by wchar_t values
  size_t _valueCount = 0;
  size_t _nameCount = 0;
  E _defaultValue{};
  const wchar_t* _defaultName = L"";
};

// A plain table from rows in source order; N is deduced from the braced list.
template <typename E, size_t N>
constexpr EnumNameTable<E, N> MakeEnumNameTable(const EnumNameRow<E> (&rows)[N]) {
  return EnumNameTable<E, N>(rows, EnumNameKind::Plain);
}

// A table in which a value may have several names: the first is written, all are read.
template <typename E, size_t N>
constexpr EnumNameTable<E, N> MakeEnumAliasNameTable(const EnumNameRow<E> (&rows)[N]) {
  return EnumNameTable<E, N>(rows, EnumNameKind::Aliases);
}
