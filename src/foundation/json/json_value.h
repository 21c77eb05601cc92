#pragma once
// The in-memory JSON document: a tree of tagged values with wide strings and keys, objects kept
// in key order. Strict accessors throw JSON::Exception with fixed texts; the ...Or and
// GetOptional... getters never throw. A tree has no lock: one thread at a time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/json_exception.h"

namespace JSON {

enum class ValueType : int32_t {
  Undefined = 0,  // not assigned yet
  Literal = 1,    // null, false or true (see LiteralKind)
  Object = 2,
  Array = 3,
  Integer = 4,  // signed 64-bit; an unsigned 64-bit number by its bit pattern
  Double = 5,
  String = 6,
};

enum class LiteralKind : int32_t {
  None = 0,  // the value is not a literal
  Null = 1,
  False = 2,
  True = 3,
};

// Orders keys by comparing wchar_t values; a prefix orders first. Transparent, so that lookups
// by view allocate nothing.
struct KeyLess {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const noexcept { return a < b; }
};

class ParsingBuilder;
class PrefixWriter;
namespace writer {
struct KeyMask;
}

// The most elements a list read from a peer or a file may hold. The lists the system exchanges
// name the abonents, partners and conversations of one intercom installation, the pages and key
// slots of one panel, the participants of one group, the SIP numbers of one line: this is far
// above any of them, while that many of the largest record (a conversation, under 1 KB) stay a
// few megabytes. A longer list is refused before any record is made from it, so that two bytes
// of text ("{}") can no longer each become a record of hundreds.
inline constexpr size_t kMaxListElements = 4096;

class Value {
 public:
  using Members = std::map<std::wstring, Value, KeyLess>;
  using Elements = std::vector<Value>;

  Value() noexcept : _integer(0) {}
  // Deep copy; any depth, without recursion on the stack.
  Value(const Value& other);
  // Takes text, members and elements; the source keeps its tag, literal kind and scalars.
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  // Any depth is torn down without deep recursion.
  virtual ~Value();

  ValueType GetType() const noexcept { return _type; }
  LiteralKind GetLiteralKind() const noexcept { return static_cast<LiteralKind>(_kind); }

  // Makes the value undefined; an array's element storage stays allocated.
  void ClearContent() noexcept;
  // An undefined value becomes an empty value of the tag; the same tag is left as it is; any
  // other tag throws "invalid set type attempt; object already has another type".
  void SetType(ValueType type);
  void MakeObject() { SetType(ValueType::Object); }
  void MakeArray() { SetType(ValueType::Array); }
  // Makes the value an array (as MakeArray) of `count` elements; new elements are undefined for
  // the fill tag Undefined, else empty values of the fill tag. Storage grows in steps of 16.
  void Resize(size_t count, ValueType fill = ValueType::Undefined);

  // Setters: a value of another type is cleared first. They never throw (but for allocation).
  Value& SetString(const std::wstring& text);
  Value& SetString(std::wstring&& text);
  Value& SetCString(const wchar_t* text);
  Value& SetUInt16(uint16_t number) noexcept { return SetInt64(number); }
  Value& SetInt32(int32_t number) noexcept { return SetInt64(number); }
  Value& SetUInt32(uint32_t number) noexcept { return SetInt64(number); }
  Value& SetUInt64(uint64_t number) noexcept { return SetInt64(static_cast<int64_t>(number)); }
  Value& SetInt64(int64_t number) noexcept;
  Value& SetDouble(double number) noexcept;
  Value& SetBool(bool flag) noexcept;
  Value& SetNull() noexcept;

  // Object access. The creating operators turn an undefined value into an object and insert an
  // undefined member when the key is absent; a non-object throws. Member references stay valid
  // while the member exists.
  Value& operator[](const std::wstring& key) { return operator[](std::wstring_view(key)); }
  Value& operator[](const wchar_t* key) { return operator[](std::wstring_view(key)); }
  Value& operator[](std::wstring_view key);
  // Throws for a non-object, an empty object and an absent key.
  const Value& GetMember(std::wstring_view key) const;
  // The member or null; throws for a non-object.
  const Value* FindMember(std::wstring_view key) const;
  Value* FindMember(std::wstring_view key);
  size_t MemberCount() const;
  // Calls fn(const std::wstring& key, const Value& member) in key order.
  template <typename Fn>
  void ForEachMember(Fn&& fn) const {
    if (_type != ValueType::Object) Throw(kEnumerateNonObject);
    for (const auto& [key, member] : _members) fn(key, member);
  }
  // Walks the path one segment per separator through the creating operator; empty segments
  // address the empty key.
  Value& ItemByPath(std::wstring_view path, wchar_t separator);

  // Array access. The creating operators turn an undefined value into an array and grow it to
  // hold the index (storage in steps of 16). Element references stay valid until the array
  // outgrows its storage.
  Value& operator[](size_t index);
  Value& operator[](int index);
  Value& operator[](unsigned index) { return operator[](static_cast<size_t>(index)); }
  const Value& At(size_t index) const;
  const Value& At(int index) const;
  const Value& At(unsigned index) const { return At(static_cast<size_t>(index)); }
  size_t ArraySize() const;
  // Number of elements the array's storage holds.
  size_t ArrayCapacity() const;

  // Strict scalar getters. No string is read as a number, no double as an integer.
  std::wstring_view GetWStringView() const;
  const std::wstring& GetWString() const;
  std::wstring AsWString() const { return GetWString(); }
  uint16_t GetUInt16() const;
  int32_t GetInt32() const;
  uint32_t GetUInt32() const;
  int64_t GetInt64() const;
  uint64_t GetUInt64() const;
  double GetDouble() const;
  float GetFloat() const;
  bool GetBool() const;

  // Value-or-default member getters: the default when this is not an object, the member is
  // absent or its strict getter fails. They throw nothing but an allocation failure.
  uint16_t GetUInt16Or(std::wstring_view key, uint16_t fallback) const noexcept;
  int32_t GetInt32Or(std::wstring_view key, int32_t fallback) const noexcept;
  uint32_t GetUInt32Or(std::wstring_view key, uint32_t fallback) const noexcept;
  int64_t GetInt64Or(std::wstring_view key, int64_t fallback) const noexcept;
  uint64_t GetUInt64Or(std::wstring_view key, uint64_t fallback) const noexcept;
  float GetFloatOr(std::wstring_view key, float fallback) const noexcept;
  double GetDoubleOr(std::wstring_view key, double fallback) const noexcept;
  bool GetBoolOr(std::wstring_view key, bool fallback) const noexcept;
  std::wstring GetWStringOr(std::wstring_view key, std::wstring_view fallback) const;
  Value GetMemberOr(std::wstring_view key, const Value& fallback) const;
  // Reads the member's text and maps it with toValue (a function of std::wstring_view); the
  // default also when toValue throws.
  template <typename T, typename Fn>
  T GetEnumOr(std::wstring_view key, T fallback, Fn&& toValue) const noexcept {
    const Value* member = FindMemberNoThrow(key);
    if (member == nullptr || member->_type != ValueType::String) return fallback;
    try {
      return static_cast<T>(toValue(std::wstring_view(member->_text)));
    } catch (...) {
      return fallback;
    }
  }

  // Optional member getters: a value only when this is an object, the member is present and
  // its strict getter succeeds.
  std::optional<uint16_t> GetOptionalUInt16(std::wstring_view key) const noexcept;
  std::optional<uint32_t> GetOptionalUInt32(std::wstring_view key) const noexcept;
  std::optional<uint64_t> GetOptionalUInt64(std::wstring_view key) const noexcept;
  std::optional<float> GetOptionalFloat(std::wstring_view key) const noexcept;
  std::optional<bool> GetOptionalBool(std::wstring_view key) const noexcept;
  std::optional<std::wstring> GetOptionalWString(std::wstring_view key) const;
  // As the optional getters, for T one of uint16_t, uint32_t, uint64_t, float, bool and
  // std::wstring, but `fallback` (present or not) where they give none. Throws nothing but an
  // allocation failure.
  template <typename T>
  std::optional<T> GetOptionalOr(std::wstring_view key, const std::optional<T>& fallback) const;

  // Called on an array (throws as ArraySize does for another value): calls fn(element) for each
  // element in order, once the array is known to hold at most kMaxListElements; a longer one
  // throws ListTooLong before any element is looked at. Every list read from a peer or a file
  // goes through here, so nothing is ever sized from a count beyond the limit.
  template <typename Fn>
  void ForEachElement(Fn&& fn) const {
    const size_t count = ArraySize();
    if (count > kMaxListElements) throw ListTooLong(count, kMaxListElements);
    for (size_t i = 0; i < count; ++i) fn(_elements[i]);
  }

  // Empties `out`; false when this is not an object or the member is absent. Appends each
  // element read with GetFloat; false at the first failure, keeping what was appended.
  bool GetFloatArray(std::wstring_view key, std::vector<float>& out) const;
  // Called on an array: empties `out` and appends each element's text, or each element read with
  // GetUInt32. False when this is not an array or at the first element that cannot be read,
  // keeping what was appended; the keyed form also when the member is absent.
  bool GetStringArray(std::vector<std::wstring>& out) const;
  bool GetUInt32Array(std::vector<uint32_t>& out) const;
  bool GetUInt32Array(std::wstring_view key, std::vector<uint32_t>& out) const;
  // Called on an array: empties `out` and appends reader(element) for each element (through
  // ForEachElement). Anything else thrown (this is not an array, the reader throws) gives false
  // with the items appended so far. The keyed form reads the member, and gives false with an
  // empty list when it is absent. These and the list getters above throw only ListTooLong (from
  // this list or from one the reader reads) and an allocation failure.
  template <typename T, typename Fn>
  bool GetArrayOf(std::vector<T>& out, Fn&& reader) const {
    out.clear();
    try {
      ForEachElement([&out, &reader](const Value& element) { out.push_back(reader(element)); });
      return true;
    } catch (const ListTooLong&) {
      throw;
    } catch (...) {
      return false;
    }
  }
  template <typename T, typename Fn>
  bool GetArrayOf(std::wstring_view key, std::vector<T>& out, Fn&& reader) const {
    out.clear();
    const Value* member = FindMemberNoThrow(key);
    return member != nullptr && member->GetArrayOf(out, std::forward<Fn>(reader));
  }

  // Appends the compact JSON text of the value; throws "JSON value undefined: cannot generate
  // text representation" on an undefined value anywhere (what was appended stays).
  std::wstring& Write(std::wstring& out) const;
  std::wstring ToString() const;
  // The same text in UTF-8, written directly (the bytes of WideToUtf8(ToString())): empty when a
  // text holds a unit above U+10FFFF, which UTF-8 cannot carry. Throws as Write does.
  std::string ToUtf8() const;

 private:
  friend class ParsingBuilder;
  friend class PrefixWriter;

  // Which union member is alive. An undefined value may keep cleared storage for reuse.
  enum class Storage : uint8_t { None, Text, Members, Elements };

  static constexpr const char* kEnumerateNonObject =
      "enumerate object{} items for non-object object";
  [[noreturn]] static void Throw(const char* text);
  // Write and ToUtf8 for a std::wstring or std::string; false when a text cannot be encoded.
  template <typename Text>
  bool WriteText(Text& out) const;
  // Writes the text into a writer's cursor, the value of every key that `mask` (may be null)
  // names as the mask's text; false when a text cannot be encoded.
  template <typename Out>
  bool WriteTo(Out& out, const writer::KeyMask* mask) const;

  const Value* FindMemberNoThrow(std::wstring_view key) const noexcept;
  bool TryGetInt64(int64_t& out) const noexcept;
  bool TryGetDouble(double& out) const noexcept;
  bool TryGetBool(bool& out) const noexcept;
  bool TryGetUInt16(uint16_t& out) const noexcept;
  bool TryGetUInt32(uint32_t& out) const noexcept;
  bool TryGetInt32(int32_t& out) const noexcept;

  // Makes `storage` the live union member (empty when it is created).
  void UseStorage(Storage storage) noexcept;
  void DestroyStorage() noexcept;
  // Grows the array to `count` (more than it holds) elements, storage in steps of 16.
  void GrowElements(size_t count);
  // Moves every descendant out into a flat list before the containers die, so that deep trees
  // do not recurse.
  void FlattenChildren() noexcept;
  void CopyFrom(const Value& other);
  void MoveFrom(Value&& other) noexcept;

  ValueType _type = ValueType::Undefined;
  int8_t _kind = 0;
  Storage _storage = Storage::None;
  union {
    int64_t _integer;
    double _double;
    std::wstring _text;
    Members _members;
    Elements _elements;
  };
};

// An empty object, e.g. as a default for GetMemberOr.
class Object : public Value {
 public:
  Object() { MakeObject(); }
};

// Makes `array` an array of items.size() elements and calls writer(element, item) for each item
// in order; the keyed form does so with the member `key` of `value` (an undefined value becomes
// an object). Throw as MakeArray and the creating operator do for a value of another type, and
// pass on what the writer throws. Always true.
template <typename T, typename Fn>
bool SetArrayOf(Value& array, const std::vector<T>& items, Fn&& writer) {
  array.MakeArray();
  array.Resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) writer(array[i], items[i]);
  return true;
}
template <typename T, typename Fn>
bool SetArrayOf(Value& value, std::wstring_view key, const std::vector<T>& items, Fn&& writer) {
  return SetArrayOf(value[key], items, std::forward<Fn>(writer));
}

}  // namespace JSON

// Record comparisons: same length and every pair equal (a NaN makes them unequal).
bool EqualFloatVectors(const std::vector<float>& a, const std::vector<float>& b) noexcept;
// Both absent, or both present with equal texts.
bool EqualOptionalWString(const std::optional<std::wstring>& a,
                          const std::optional<std::wstring>& b) noexcept;
