/*
 * Implements a JSON tree node that holds a number, a text, a map of members or a vector of
 * elements in shared storage. _type says what the value means and is what the accessors check;
 * _storage says which union member is alive and is what moving and destroying go by. Setters
 * switch the live member through UseStorage and then set _type and _kind. The checked getters
 * throw, the TryGet ones return false, and the keyed getters with a fallback or an optional result
 * look up a member and build on the TryGet ones. Copying and destroying keep their own work lists,
 * so a deep tree does not use up the call stack.
 */
#include "foundation/json/json_value.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace JSON {

namespace {

// The texts of the exceptions thrown below. A wrong type and a number out of range have separate
// texts, so the message alone tells the two failures apart; GetUInt16 and GetUInt32 share the text
// for a wrong type.
constexpr const char* kObjectItemNonObject = "access object{} item for non-object object";
constexpr const char* kEmptyObject = "access item in empty object{}";
constexpr const char* kKeyNotFound = "key not found in object{} for item access";
constexpr const char* kNegativeIndex = "access array[] element with negative index";
constexpr const char* kElementNonArray = "access array[] element for non-array object";
constexpr const char* kIndexOutOfBounds = "index out of array bounds in array[] element access";
constexpr const char* kSizeNonArray = "access array[] size for non-array object";
constexpr const char* kStringNonString = "access 'wstring' value for non-string object";
constexpr const char* kUnsignedOtherType = "access 'unsigned int' value for object with another type";
constexpr const char* kUInt16Overflow = "overflow 'uint16_t' value";
constexpr const char* kIntOtherType = "access 'int' value for object with another type";
constexpr const char* kInt32Overflow = "overflow 'int32_t' value";
constexpr const char* kUInt32Overflow = "overflow 'uint32_t' value";
constexpr const char* kInt64OtherType = "access 'int64_t' value for object with another type";
constexpr const char* kUInt64OtherType = "access 'uint64_t' value for object with another type";
constexpr const char* kDoubleOtherType = "access 'double' value for object with another type";
constexpr const char* kNumericOtherType = "access numeric value for object with another type";
constexpr const char* kInvalidSetType = "invalid set type attempt; object already has another type";

// Element storage grows to ((n + 16) with the low four bits cleared), so that building a list
// index by index reallocates only every 16 elements.
size_t StorageStep(size_t n) { return (n + 16) & ~static_cast<size_t>(15); }

// The IEEE conversion to float, without the undefined behaviour of a cast out of range.
float ToFloat(double d) noexcept {
  // NaN is tested first because it fails the comparison that follows, yet its conversion to float
  // is well defined. An infinity fails both tests and comes out as an infinity below.
  if (std::isnan(d) || std::fabs(d) <= static_cast<double>(FLT_MAX)) return static_cast<float>(d);
  // Past FLT_MAX by less than half a unit rounds back to FLT_MAX; the tie goes to infinity.
  const float magnitude = std::fabs(d) < 0x1.ffffffp127 ? FLT_MAX : std::numeric_limits<float>::infinity();
  // The magnitude was worked out without its sign, which is put back here: -1e300 becomes minus
  // infinity.
  return d < 0 ? -magnitude : magnitude;
}

// Goes by the type, not by the number of children: an empty object or array counts too, while an
// undefined value that kept its container storage after ClearContent does not.
bool HasChildren(const Value& v) noexcept {
  switch (v.GetType()) {
    case ValueType::Object:
    case ValueType::Array:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Does not return, and callers rely on that: after a failed type check they go straight on to read
// the union member that the type implies.
void Value::Throw(const char* text) { throw Exception(text); }

// ---- lifetime -------------------------------------------------------------------------------

Value::Value(const Value& other) : _integer(0) { CopyFrom(other); }

// Being noexcept matters to vectors of values: when they grow they move their elements, where a
// move that might throw would make them copy whole subtrees.
Value::Value(Value&& other) noexcept : _integer(0) { MoveFrom(std::move(other)); }

// If the copy runs out of memory, this value is still as it was, since nothing is destroyed before
// the copy is complete.
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copied aside first: `other` may live inside this value.
    Value copy(other);
    // Must come before MoveFrom, which constructs over the union as raw memory: a string or
    // container still alive there would never be destroyed.
    DestroyStorage();
    MoveFrom(std::move(copy));
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Taken aside first because `other` may be a child of this value, as in v =
    // std::move(v[L"a"]); destroying the storage first would destroy the source with it.
    Value taken(std::move(other));
    DestroyStorage();
    MoveFrom(std::move(taken));
  }
  return *this;
}

Value::~Value() { DestroyStorage(); }

// Leaves `other` with its type and with live but moved-from storage. It is not reset to undefined,
// and its destructor still has to run.
void Value::MoveFrom(Value&& other) noexcept {
  // This value has no live storage.
  _type = other._type;
  _kind = other._kind;
  _storage = other._storage;
  switch (_storage) {
    case Storage::None:
      // Integers and doubles share this storage, so the one assignment carries a double's bits as
      // well.
      _integer = other._integer;
      break;
    case Storage::Text:
      new (&_text) std::wstring(std::move(other._text));
      break;
    case Storage::Members:
      new (&_members) Members(std::move(other._members));
      break;
    case Storage::Elements:
      new (&_elements) Elements(std::move(other._elements));
      break;
  }
}

void Value::CopyFrom(const Value& other) {
  // One node without its children; containers come out empty.
  auto copyNode = [](Value& to, const Value& from) {
    // UseStorage empties the target first, so this also works on a node that held something else.
    // It must precede the type and the content, as it may replace the live union member.
    to.UseStorage(from._storage);
    to._type = from._type;
    to._kind = from._kind;
    if (from._storage == Storage::None) {
      to._integer = from._integer;
    } else if (from._storage == Storage::Text) {
      to._text = from._text;
    } else if (from._storage == Storage::Elements) {
      // The full size is made at once, so the element addresses put on the pending list stay
      // valid: this vector does not grow again during the copy.
      to._elements.resize(from._elements.size());
    }
  };
  copyNode(*this, other);
  if (!HasChildren(other)) return;

  // Depth-first with a list of its own instead of the call stack, so that any depth copies.
  std::vector<std::pair<const Value*, Value*>> pending;
  // For {"a":[1,2]} the root pair is taken first: it copies "a" as an array of two undefined
  // elements and lists it. The next round fills in 1 and 2, lists nothing more, and the loop ends.
  pending.emplace_back(&other, this);
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    if (from->_storage == Storage::Members) {
      for (const auto& [key, member] : from->_members) {
        // The source is walked in key order, so each key belongs at the end and the hint saves a
        // search. Map nodes do not move, so the address of the copy can go on the list.
        Value& copy = to->_members.emplace_hint(to->_members.end(), key, Value())->second;
        copyNode(copy, member);
        if (HasChildren(member)) pending.emplace_back(&member, &copy);
      }
    } else if (from->_storage == Storage::Elements) {
      for (size_t i = 0; i < from->_elements.size(); ++i) {
        copyNode(to->_elements[i], from->_elements[i]);
        if (HasChildren(from->_elements[i])) pending.emplace_back(&from->_elements[i], &to->_elements[i]);
      }
    }
  }
}

// Leaves an empty member of the wanted kind alive and does not touch _type or _kind, which are the
// caller's to set. Whatever the value held is gone afterwards, so an argument that may live inside
// it has to be copied out before the call.
void Value::UseStorage(Storage storage) noexcept {
  // The same kind is cleared rather than rebuilt, which keeps a vector's capacity for the next
  // content; ParsingBuilder counts such kept storage against its budget. With Storage::None the
  // old number stays, and the caller overwrites it.
  if (_storage == storage) {
    switch (storage) {
      case Storage::None:
        break;
      case Storage::Text:
        _text.clear();
        break;
      case Storage::Members:
        FlattenChildren();
        _members.clear();
        break;
      case Storage::Elements:
        FlattenChildren();
        _elements.clear();
        break;
    }
    return;
  }
  DestroyStorage();
  switch (storage) {
    case Storage::None:
      break;
    case Storage::Text:
      new (&_text) std::wstring();
      break;
    case Storage::Members:
      new (&_members) Members();
      break;
    case Storage::Elements:
      new (&_elements) Elements();
      break;
  }
  _storage = storage;
}

// Ends the life of the live member and falls back to a plain zero, so a second call does nothing.
// _type is left alone: callers set it afterwards or are destroying the value.
void Value::DestroyStorage() noexcept {
  switch (_storage) {
    case Storage::None:
      break;
    case Storage::Text:
      _text.~basic_string();
      break;
    case Storage::Members:
      // Without this, the container's destructor would call the children's destructors, those
      // their children's, and so on, one set of stack frames for each level of nesting.
      FlattenChildren();
      _members.~Members();
      break;
    case Storage::Elements:
      FlattenChildren();
      _elements.~Elements();
      break;
  }
  _storage = Storage::None;
  _integer = 0;
}

// Moves children that have children of their own into a list on the heap and empties them from
// there. For [[[1]]] the outer array gives up [[1]], which in turn gives up [1]; each is then
// destroyed with nothing nested left in it.
void Value::FlattenChildren() noexcept {
  // Asked of a child, this tells whether it has children itself. It looks at the storage, not the
  // type, because the storage is what a destructor would descend into.
  auto hasGrandchildren = [](const Value& v) {
    return (v._storage == Storage::Members && !v._members.empty()) ||
           (v._storage == Storage::Elements && !v._elements.empty());
  };
  auto forEachChild = [](Value& v, auto&& fn) {
    if (v._storage == Storage::Members) {
      for (auto& member : v._members) fn(member.second);
    } else if (v._storage == Storage::Elements) {
      for (auto& element : v._elements) fn(element);
    }
  };
  bool nested = false;
  forEachChild(*this, [&](Value& child) { nested = nested || hasGrandchildren(child); });
  if (!nested) return;  // children die without recursing further

  try {
    std::vector<Value> pending;
    auto takeNested = [&](Value& v) {
      forEachChild(v, [&](Value& child) {
        // The list gets its memory before the child is moved, so when that fails the child is
        // still whole in its container and is destroyed there.
        if (hasGrandchildren(child)) pending.push_back(std::move(child));
      });
    };
    takeNested(*this);
    while (!pending.empty()) {
      // Moved out and popped before its children are taken, because takeNested appends to the same
      // list and may move its storage.
      Value current = std::move(pending.back());
      pending.pop_back();
      takeNested(current);
      // `current` now holds only childless values and dies shallow.
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for the list: what is left is destroyed recursively.
  }
}

// ---- type -----------------------------------------------------------------------------------

void Value::ClearContent() noexcept {
  // UseStorage does nothing when a scalar is asked to stay a scalar, so the old number is cleared
  // here.
  if (_storage == Storage::None) {
    _integer = 0;
  } else {
    // The container or text stays alive, only emptied, although the type becomes undefined. A
    // later SetType of the matching kind finds it and reuses its capacity.
    UseStorage(_storage);
  }
  _type = ValueType::Undefined;
  _kind = 0;
}

void Value::SetType(ValueType type) {
  // Asking for the type it already has keeps the content: SetType(Array) on a filled array leaves
  // its elements alone, which Resize relies on.
  if (_type == type) return;
  // Only an undefined value can be given a type here; the scalar and string setters, in contrast,
  // replace any type.
  if (_type != ValueType::Undefined) Throw(kInvalidSetType);
  switch (type) {
    case ValueType::Object:
      UseStorage(Storage::Members);
      break;
    case ValueType::Array:
      UseStorage(Storage::Elements);
      break;
    case ValueType::String:
      UseStorage(Storage::Text);
      break;
    // Numbers start at zero. A Literal made this way has kind 0, which is none of null, false and
    // true, and TryGetBool reads it as false.
    default:
      UseStorage(Storage::None);
      _integer = 0;
      break;
  }
  _type = type;
  _kind = 0;
}

void Value::GrowElements(size_t count) {
  // count is larger than the element count.
  const size_t step = StorageStep(count - 1);
  // Taking count - 1 makes the step follow the last index: index 0 reserves 16 places, indexes up
  // to 15 fit in them, and index 16 reserves 32.
  if (_elements.capacity() < step) _elements.reserve(step);
  _elements.resize(count);
}

void Value::Resize(size_t count, ValueType fill) {
  // Turns an undefined value into an array, keeps an existing array, and throws for any other
  // type.
  SetType(ValueType::Array);
  const size_t old = _elements.size();
  if (count <= old) {
    // Shrinking destroys the elements past `count` but keeps the capacity.
    _elements.resize(count);
    return;
  }
  // The step is taken from the count itself, so there is always room for at least one more
  // element: Resize(15) reserves 16 places and Resize(16) reserves 32.
  const size_t step = StorageStep(count);
  if (_elements.capacity() < step) _elements.reserve(step);
  _elements.resize(count);
  if (fill != ValueType::Undefined) {
    // Only the added elements get the type; those already there keep theirs, whatever it is.
    for (size_t i = old; i < count; ++i) _elements[i].SetType(fill);
  }
}

// ---- setters --------------------------------------------------------------------------------

Value& Value::SetString(const std::wstring& text) {
  // Here `text` is either outside this value or _text itself, and string assignment handles both,
  // so no copy aside is needed.
  if (_storage == Storage::Text) {
    _text = text;
  } else {
    std::wstring copy(text);  // `text` may live inside this value
    UseStorage(Storage::Text);
    _text = std::move(copy);
  }
  _type = ValueType::String;
  _kind = 0;
  return *this;
}

Value& Value::SetString(std::wstring&& text) {
  // The text may belong to this value or to one of its children, and UseStorage would clear or
  // destroy it before it was read.
  std::wstring taken(std::move(text));
  UseStorage(Storage::Text);
  _text = std::move(taken);
  _type = ValueType::String;
  _kind = 0;
  return *this;
}

// `text` must not be null and is read up to its terminating zero.
Value& Value::SetCString(const wchar_t* text) { return SetString(std::wstring(text)); }

Value& Value::SetInt64(int64_t number) noexcept {
  // Has to come before the number is written, because leaving another storage destroys the live
  // member and zeroes the number.
  UseStorage(Storage::None);
  _type = ValueType::Integer;
  _kind = 0;
  _integer = number;
  return *this;
}

Value& Value::SetDouble(double number) noexcept {
  UseStorage(Storage::None);
  _type = ValueType::Double;
  _kind = 0;
  _double = number;
  return *this;
}

Value& Value::SetBool(bool flag) noexcept {
  UseStorage(Storage::None);
  _type = ValueType::Literal;
  _kind = static_cast<int8_t>(flag ? LiteralKind::True : LiteralKind::False);
  // A value that was already a scalar still holds its old number after UseStorage; it is cleared
  // so that a literal carries none.
  _integer = 0;
  return *this;
}

Value& Value::SetNull() noexcept {
  UseStorage(Storage::None);
  _type = ValueType::Literal;
  _kind = static_cast<int8_t>(LiteralKind::Null);
  _integer = 0;
  return *this;
}

// ---- objects --------------------------------------------------------------------------------

Value& Value::operator[](std::wstring_view key) {
  // Even a lookup changes the value: an undefined one becomes an object, and a missing key is
  // added with an undefined value. FindMember and GetMember look without adding.
  if (_type == ValueType::Undefined) SetType(ValueType::Object);
  if (_type != ValueType::Object) Throw(kObjectItemNonObject);
  auto it = _members.lower_bound(key);
  // lower_bound stops at the first key not less than `key`, so one comparison the other way round
  // tells whether it is equal. If not, the same position serves as the insertion hint, and a
  // std::wstring is made only then.
  if (it == _members.end() || KeyLess()(key, it->first)) {
    it = _members.emplace_hint(it, std::wstring(key), Value());
  }
  return it->second;
}

const Value& Value::GetMember(std::wstring_view key) const {
  if (_type != ValueType::Object) Throw(kObjectItemNonObject);
  // An empty object is told apart from a missing key only by the exception's text.
  if (_members.empty()) Throw(kEmptyObject);
  const auto it = _members.find(key);
  if (it == _members.end()) Throw(kKeyNotFound);
  return it->second;
}

// A missing key gives null, but asking a value that is not an object still throws;
// FindMemberNoThrow gives null for both.
const Value* Value::FindMember(std::wstring_view key) const {
  if (_type != ValueType::Object) Throw(kObjectItemNonObject);
  const auto it = _members.find(key);
  return it == _members.end() ? nullptr : &it->second;
}

Value* Value::FindMember(std::wstring_view key) {
  return const_cast<Value*>(std::as_const(*this).FindMember(key));
}

const Value* Value::FindMemberNoThrow(std::wstring_view key) const noexcept {
  if (_type != ValueType::Object) return nullptr;
  const auto it = _members.find(key);
  return it == _members.end() ? nullptr : &it->second;
}

size_t Value::MemberCount() const {
  if (_type != ValueType::Object) Throw(kObjectItemNonObject);
  return _members.size();
}

// With '.' as separator, "a.b" goes to member "a" and returns its member "b", adding both if they
// are missing. Empty parts are keys too: "a..b" passes through a member with an empty key, and an
// empty path returns that member of this value. A step through a value that is neither an object
// nor undefined throws.
Value& Value::ItemByPath(std::wstring_view path, wchar_t separator) {
  Value* current = this;
  for (;;) {
    const size_t at = path.find(separator);
    if (at == std::wstring_view::npos) return (*current)[path];
    current = &(*current)[path.substr(0, at)];
    path.remove_prefix(at + 1);
  }
}

// ---- arrays ---------------------------------------------------------------------------------

Value& Value::operator[](size_t index) {
  if (_type == ValueType::Undefined) SetType(ValueType::Array);
  if (_type != ValueType::Array) Throw(kElementNonArray);
  // Writing index 3 of an empty array makes four elements, the first three undefined. Growth may
  // move the storage, so references to elements taken earlier must not be used after it.
  if (index >= _elements.size()) GrowElements(index + 1);
  return _elements[index];
}

Value& Value::operator[](int index) {
  // Checked before the cast, which would turn -1 into the largest size_t.
  if (index < 0) Throw(kNegativeIndex);
  return operator[](static_cast<size_t>(index));
}

const Value& Value::At(size_t index) const {
  if (_type != ValueType::Array) Throw(kElementNonArray);
  // Unlike operator[], reading through At does not grow the array: an index equal to the size
  // already throws.
  if (index >= _elements.size()) Throw(kIndexOutOfBounds);
  return _elements[index];
}

const Value& Value::At(int index) const {
  if (index < 0) Throw(kNegativeIndex);
  return At(static_cast<size_t>(index));
}

size_t Value::ArraySize() const {
  if (_type != ValueType::Array) Throw(kSizeNonArray);
  return _elements.size();
}

size_t Value::ArrayCapacity() const {
  if (_type != ValueType::Array) Throw(kSizeNonArray);
  return _elements.capacity();
}

// ---- scalar getters -------------------------------------------------------------------------

bool Value::TryGetInt64(int64_t& out) const noexcept {
  // No conversion is tried, so a Double holding 3.0 is refused. As in the other TryGet methods,
  // `out` is left untouched when the result is false.
  if (_type != ValueType::Integer) return false;
  out = _integer;
  return true;
}

bool Value::TryGetUInt16(uint16_t& out) const noexcept {
  // The range is checked on the 64-bit number before narrowing: 65535 passes, while 65536, which
  // would narrow to 0, is refused.
  if (_type != ValueType::Integer || _integer < 0 || _integer > 0xFFFF) return false;
  out = static_cast<uint16_t>(_integer);
  return true;
}

bool Value::TryGetInt32(int32_t& out) const noexcept {
  if (_type != ValueType::Integer || _integer < std::numeric_limits<int32_t>::min() ||
      _integer > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  out = static_cast<int32_t>(_integer);
  return true;
}

bool Value::TryGetUInt32(uint32_t& out) const noexcept {
  if (_type != ValueType::Integer || _integer < 0 || _integer > 0xFFFFFFFFLL) return false;
  out = static_cast<uint32_t>(_integer);
  return true;
}

bool Value::TryGetDouble(double& out) const noexcept {
  if (_type == ValueType::Integer) {
    // Integers beyond 2^53 are rounded to a near double: 9007199254740993 reads as
    // 9007199254740992.
    out = static_cast<double>(_integer);
  } else if (_type == ValueType::Double) {
    out = _double;
  } else {
    return false;
  }
  return true;
}

bool Value::TryGetBool(bool& out) const noexcept {
  switch (_type) {
    case ValueType::Integer:
      out = _integer != 0;
      return true;
    case ValueType::Double:
      out = _double != 0.0;  // also true for NaN
      return true;
    case ValueType::Literal:
      // Null reads as false and counts as a successful read; only strings, objects, arrays and
      // undefined values are refused.
      out = _kind == static_cast<int8_t>(LiteralKind::True);
      return true;
    default:
      return false;
  }
}

// The view points into this value's text, so it is valid only until the value is changed, moved or
// destroyed.
std::wstring_view Value::GetWStringView() const { return GetWString(); }

const std::wstring& Value::GetWString() const {
  if (_type != ValueType::String) Throw(kStringNonString);
  return _text;
}

uint16_t Value::GetUInt16() const {
  // The type is checked first, so a failure of TryGetUInt16 below can only mean that the number
  // does not fit.
  if (_type != ValueType::Integer) Throw(kUnsignedOtherType);
  uint16_t result = 0;
  if (!TryGetUInt16(result)) Throw(kUInt16Overflow);
  return result;
}

int32_t Value::GetInt32() const {
  if (_type != ValueType::Integer) Throw(kIntOtherType);
  int32_t result = 0;
  if (!TryGetInt32(result)) Throw(kInt32Overflow);
  return result;
}

uint32_t Value::GetUInt32() const {
  if (_type != ValueType::Integer) Throw(kUnsignedOtherType);
  uint32_t result = 0;
  if (!TryGetUInt32(result)) Throw(kUInt32Overflow);
  return result;
}

int64_t Value::GetInt64() const {
  if (_type != ValueType::Integer) Throw(kInt64OtherType);
  return _integer;
}

uint64_t Value::GetUInt64() const {
  if (_type != ValueType::Integer) Throw(kUInt64OtherType);
  // Unsigned 64-bit numbers are kept by their bit pattern, so a negative integer is not an error
  // here: -1 reads as 18446744073709551615. GetUInt16 and GetUInt32 refuse negatives.
  return static_cast<uint64_t>(_integer);
}

double Value::GetDouble() const {
  double result = 0;
  if (!TryGetDouble(result)) Throw(kDoubleOtherType);
  return result;
}

// Accepts integers too. A number too large for a float becomes an infinity instead of throwing.
float Value::GetFloat() const { return ToFloat(GetDouble()); }

bool Value::GetBool() const {
  bool result = false;
  if (!TryGetBool(result)) Throw(kNumericOtherType);
  return result;
}

// ---- forgiving getters ----------------------------------------------------------------------

namespace {

// Treats a missing member, a parent that is not an object, a wrong type and a number out of range
// alike: with {"port":70000}, GetUInt16Or(L"port", 80) returns 80. It is noexcept, so `tryGet`
// must not throw.
template <typename T, typename Try>
T ReadOr(const Value* member, T fallback, Try&& tryGet) noexcept {
  T result{};
  return member != nullptr && tryGet(*member, result) ? result : fallback;
}

}  // namespace

uint16_t Value::GetUInt16Or(std::wstring_view key, uint16_t fallback) const noexcept {
  return ReadOr(FindMemberNoThrow(key), fallback, [](const Value& v, uint16_t& r) { return v.TryGetUInt16(r); });
}

int32_t Value::GetInt32Or(std::wstring_view key, int32_t fallback) const noexcept {
  return ReadOr(FindMemberNoThrow(key), fallback, [](const Value& v, int32_t& r) { return v.TryGetInt32(r); });
}

uint32_t Value::GetUInt32Or(std::wstring_view key, uint32_t fallback) const noexcept {
  return ReadOr(FindMemberNoThrow(key), fallback, [](const Value& v, uint32_t& r) { return v.TryGetUInt32(r); });
}

int64_t Value::GetInt64Or(std::wstring_view key, int64_t fallback) const noexcept {
  return ReadOr(FindMemberNoThrow(key), fallback, [](const Value& v, int64_t& r) { return v.TryGetInt64(r); });
}

uint64_t Value::GetUInt64Or(std::wstring_view key, uint64_t fallback) const noexcept {
  int64_t bits = 0;
  const Value* member = FindMemberNoThrow(key);
  // The number is read as signed and reinterpreted, so a stored negative gives a large unsigned
  // value rather than the fallback.
  return member != nullptr && member->TryGetInt64(bits) ? static_cast<uint64_t>(bits) : fallback;
}

float Value::GetFloatOr(std::wstring_view key, float fallback) const noexcept {
  double number = 0;
  const Value* member = FindMemberNoThrow(key);
  // Read as a double and narrowed afterwards, so a number too large for a float gives an infinity,
  // not the fallback.
  return member != nullptr && member->TryGetDouble(number) ? ToFloat(number) : fallback;
}

double Value::GetDoubleOr(std::wstring_view key, double fallback) const noexcept {
  return ReadOr(FindMemberNoThrow(key), fallback, [](const Value& v, double& r) { return v.TryGetDouble(r); });
}

bool Value::GetBoolOr(std::wstring_view key, bool fallback) const noexcept {
  return ReadOr(FindMemberNoThrow(key), fallback, [](const Value& v, bool& r) { return v.TryGetBool(r); });
}

std::wstring Value::GetWStringOr(std::wstring_view key, std::wstring_view fallback) const {
  const Value* member = FindMemberNoThrow(key);
  // An empty string is still a string and is returned as it is; the fallback is only for a missing
  // member or another type.
  if (member != nullptr && member->_type == ValueType::String) return member->_text;
  return std::wstring(fallback);
}

Value Value::GetMemberOr(std::wstring_view key, const Value& fallback) const {
  const Value* member = FindMemberNoThrow(key);
  // Returns a copy of the whole subtree. A member that is present but null counts as found, so the
  // fallback is not used for it.
  return member != nullptr ? *member : fallback;
}

// The type T picks its branch at compile time, with the same rules as the matching Or getters:
// missing, of another type or out of range all give the fallback.
template <typename T>
std::optional<T> Value::GetOptionalOr(std::wstring_view key, const std::optional<T>& fallback) const {
  const Value* member = FindMemberNoThrow(key);
  if (member == nullptr) return fallback;
  if constexpr (std::is_same_v<T, std::wstring>) {
    if (member->_type == ValueType::String) return member->_text;
  } else if constexpr (std::is_same_v<T, float>) {
    double number = 0;
    if (member->TryGetDouble(number)) return ToFloat(number);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    int64_t bits = 0;  // an unsigned 64-bit number is kept by its bit pattern
    if (member->TryGetInt64(bits)) return static_cast<uint64_t>(bits);
  } else {
    T result{};
    bool read = false;
    // A type with no line here would still compile but leave `read` false and so give the fallback
    // for any member; supporting one needs a line here and an instantiation below.
    if constexpr (std::is_same_v<T, uint16_t>) read = member->TryGetUInt16(result);
    if constexpr (std::is_same_v<T, uint32_t>) read = member->TryGetUInt32(result);
    if constexpr (std::is_same_v<T, bool>) read = member->TryGetBool(result);
    if (read) return result;
  }
  return fallback;
}

// The template's body is in this source file only, so other files can link just the types
// instantiated here.
template std::optional<uint16_t> Value::GetOptionalOr(std::wstring_view, const std::optional<uint16_t>&) const;
template std::optional<uint32_t> Value::GetOptionalOr(std::wstring_view, const std::optional<uint32_t>&) const;
template std::optional<uint64_t> Value::GetOptionalOr(std::wstring_view, const std::optional<uint64_t>&) const;
template std::optional<float> Value::GetOptionalOr(std::wstring_view, const std::optional<float>&) const;
template std::optional<bool> Value::GetOptionalOr(std::wstring_view, const std::optional<bool>&) const;
template std::optional<std::wstring> Value::GetOptionalOr(std::wstring_view,
                                                          const std::optional<std::wstring>&) const;

// An absent result does not say why: the member may be missing, of another type or too large.
std::optional<uint16_t> Value::GetOptionalUInt16(std::wstring_view key) const noexcept {
  return GetOptionalOr<uint16_t>(key, std::nullopt);
}

std::optional<uint32_t> Value::GetOptionalUInt32(std::wstring_view key) const noexcept {
  return GetOptionalOr<uint32_t>(key, std::nullopt);
}

std::optional<uint64_t> Value::GetOptionalUInt64(std::wstring_view key) const noexcept {
  return GetOptionalOr<uint64_t>(key, std::nullopt);
}

std::optional<float> Value::GetOptionalFloat(std::wstring_view key) const noexcept {
  return GetOptionalOr<float>(key, std::nullopt);
}

std::optional<bool> Value::GetOptionalBool(std::wstring_view key) const noexcept {
  return GetOptionalOr<bool>(key, std::nullopt);
}

// Not noexcept like its neighbours, because copying the text may run out of memory.
std::optional<std::wstring> Value::GetOptionalWString(std::wstring_view key) const {
  return GetOptionalOr<std::wstring>(key, std::nullopt);
}

bool Value::GetFloatArray(std::wstring_view key, std::vector<float>& out) const {
  // The conversion is the throwing getter, so an element that is not a number raises an Exception
  // inside GetArrayOf; integers are accepted.
  return GetArrayOf(key, out, [](const Value& element) { return element.GetFloat(); });
}

bool Value::GetStringArray(std::vector<std::wstring>& out) const {
  return GetArrayOf(out, [](const Value& element) { return element.GetWString(); });
}

bool Value::GetUInt32Array(std::vector<uint32_t>& out) const {
  // Stricter than the float reading: a negative, a number above 4294967295 or a Double, even a
  // whole one, makes the conversion throw.
  return GetArrayOf(out, [](const Value& element) { return element.GetUInt32(); });
}

bool Value::GetUInt32Array(std::wstring_view key, std::vector<uint32_t>& out) const {
  return GetArrayOf(key, out, [](const Value& element) { return element.GetUInt32(); });
}

}  // namespace JSON

bool EqualFloatVectors(const std::vector<float>& a, const std::vector<float>& b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Plain float comparison, with no tolerance: 0.0 equals -0.0, and NaN equals nothing, so a
    // vector holding a NaN differs even from its own copy.
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool EqualOptionalWString(const std::optional<std::wstring>& a,
                          const std::optional<std::wstring>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  // Both have a text or neither has, so testing `a` is enough before both are dereferenced. Two
  // absent texts are equal, but an absent text differs from an empty one.
  return !a.has_value() || *a == *b;
}
