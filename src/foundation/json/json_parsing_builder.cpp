#include "foundation/json/json_parsing_builder.h"

#include "foundation/json/json_exception.h"
#include "foundation/json/json_parser.h"

#include <algorithm>
#include <utility>

namespace JSON {

namespace {

constexpr uint32_t kLastCodePoint = 0x10FFFF;

// A member's map node: the key and value pair, the tree links and the allocator's own header.
constexpr size_t kMemberNodeBytes = sizeof(std::pair<const std::wstring, Value>) + 4 * sizeof(void*);

// The heap storage of a text of this capacity; short texts live inside the string itself.
size_t HeapTextBytes(size_t capacity) {
  constexpr size_t kInlineChars = 15 / sizeof(wchar_t);
  return capacity > kInlineChars ? (capacity + 1) * sizeof(wchar_t) : 0;
}

// The characters a text's heap storage of `bytes` can hold (HeapTextBytes inverted).
size_t TextCapacityFor(size_t bytes) { return bytes / sizeof(wchar_t) > 0 ? bytes / sizeof(wchar_t) - 1 : 0; }

void CheckCodePoint(uint32_t codePoint) {
  // A wchar_t holds a whole code point here, so nothing is split into surrogates.
  if (codePoint > kLastCodePoint) throw Exception("illegal UTF-32 character");
}

}  // namespace

ParsingBuilder::ParsingBuilder(Value* root, size_t memoryBudget) : _root(root), _target(root), _budget(memoryBudget) {
  if (_root != nullptr) _root->ClearContent();
}

void ParsingBuilder::Reset() {
  // A key cut short goes with its storage, which the next text's budget does not count.
  std::wstring().swap(_key);
  _duplicateKey.reset();
  _stack.clear();
  _discarded.clear();
  _target = _root;
  if (_root != nullptr) _root->ClearContent();
  _charged = 0;
  _overBudget = false;
}

void ParsingBuilder::Charge(size_t bytes) {
  _charged += bytes;
  if (_charged <= _budget) return;
  _overBudget = true;
  throw Exception("the JSON tree would take more memory than a text may cost");
}

void ParsingBuilder::Uncharge(size_t bytes) noexcept { _charged -= std::min(bytes, _charged); }

size_t ParsingBuilder::Remaining() const noexcept { return _charged < _budget ? _budget - _charged : 0; }

void ParsingBuilder::AppendText(std::wstring& text, const wchar_t* chars, size_t count) {
  const size_t needed = text.size() + count;
  if (needed > text.capacity()) {
    // The storage grows here rather than inside append, so that the new storage is counted
    // before it is made, while the old one still counts: both live during the copy. It doubles
    // while the budget allows, then takes what is left, and a text the rest cannot hold is
    // refused before anything is allocated.
    const size_t oldBytes = HeapTextBytes(text.capacity());
    const size_t fits = TextCapacityFor(Remaining());
    size_t capacity = std::min(std::max(needed, 2 * text.capacity()), fits);
    if (capacity < needed) capacity = needed;  // over the budget: Charge refuses it
    Charge(HeapTextBytes(capacity));
    std::wstring grown;
    grown.reserve(capacity);
    // The library may round a small request up.
    if (grown.capacity() > capacity) Charge(HeapTextBytes(grown.capacity()) - HeapTextBytes(capacity));
    grown.append(text);
    text.swap(grown);
    std::wstring().swap(grown);
    Uncharge(oldBytes);
  }
  text.append(chars, count);
}

Value& ParsingBuilder::AppendElement(Value& array) {
  Value::Elements& elements = array._elements;
  if (elements.size() == elements.capacity()) {
    // As with texts: the new storage is counted, beside the old, before it is made.
    const size_t oldBytes = elements.capacity() * sizeof(Value);
    const size_t fits = Remaining() / sizeof(Value);
    size_t capacity = std::min(std::max<size_t>(elements.size() + 1, 2 * elements.capacity()), fits);
    if (capacity <= elements.size()) capacity = elements.size() + 1;  // over the budget: refused
    Charge(capacity * sizeof(Value));
    elements.reserve(capacity);
    Uncharge(oldBytes);
  }
  return elements.emplace_back();
}

void ParsingBuilder::OnError(int32_t code) { throw Exception(ParserErrorText(code)); }

Value& ParsingBuilder::Target() {
  if (_target == nullptr) throw Exception("internal error");
  if (_target->_type != ValueType::Undefined) throw Exception("value already assigned");
  return *_target;
}

Value& ParsingBuilder::TopObject() {
  if (_stack.empty()) throw Exception("stack must not be empty within object");
  if (_stack.back()->_type != ValueType::Object) throw Exception("internal error");
  return *_stack.back();
}

Value& ParsingBuilder::TopArray() {
  if (_stack.empty()) throw Exception("stack must not be empty within array");
  if (_stack.back()->_type != ValueType::Array) throw Exception("internal error");
  return *_stack.back();
}

void ParsingBuilder::OnObjectBegin() {
  Value& target = Target();
  target.SetType(ValueType::Object);
  _stack.push_back(&target);
  _target = nullptr;
}

void ParsingBuilder::OnObjectNext() {
  TopObject();
  _target = nullptr;
}

void ParsingBuilder::OnObjectEnd() {
  if (_stack.empty()) throw Exception("stack exhausted");
  _target = _stack.back();
  _stack.pop_back();
}

void ParsingBuilder::OnArrayBegin() {
  Value& target = Target();
  target.SetType(ValueType::Array);
  _stack.push_back(&target);
  // Storage an emptied root kept from an earlier parse counts as this tree's.
  Charge(target._elements.capacity() * sizeof(Value));
  _target = &AppendElement(target);
}

void ParsingBuilder::OnArrayNext() {
  _target = &AppendElement(TopArray());
}

void ParsingBuilder::OnArrayEnd() {
  if (_stack.empty()) throw Exception("stack exhausted");
  Value* array = _stack.back();
  _stack.pop_back();
  // "[]": the element made at the opening bracket was never filled.
  if (array->_type == ValueType::Array && array->_elements.size() == 1 && _target == &array->_elements.back() &&
      _target->_type == ValueType::Undefined) {
    array->_elements.pop_back();
  }
  _target = array;
}

void ParsingBuilder::OnKeyBegin() { _key.clear(); }

void ParsingBuilder::OnKeyChar(uint32_t codePoint) {
  CheckCodePoint(codePoint);
  const auto c = static_cast<wchar_t>(codePoint);
  AppendText(_key, &c, 1);
}

void ParsingBuilder::OnKeyChars(const wchar_t* chars, size_t count) { AppendText(_key, chars, count); }

void ParsingBuilder::OnKeyEnd() {
  Value::Members& members = TopObject()._members;
  if (_rejectDuplicateKeys && members.find(_key) != members.end()) {
    _duplicateKey = _key;
    throw Exception("duplicate member name");
  }
  const size_t before = members.size();
  // Keys usually arrive in order, so the end is the likely place. The key's storage moves into
  // the tree, where it was counted as it grew.
  auto it = members.emplace_hint(members.end(), std::move(_key), Value());
  _key.clear();
  if (members.size() != before) {
    _target = &it->second;
    Charge(kMemberNodeBytes);
  } else {
    _target = &_discarded.emplace_back();
    Charge(sizeof(Value));
  }
}

void ParsingBuilder::OnStringBegin() {
  Value& target = Target();
  target.SetType(ValueType::String);
  Charge(HeapTextBytes(target._text.capacity()));  // storage an emptied root kept
}

void ParsingBuilder::OnStringChar(uint32_t codePoint) {
  if (_target == nullptr || _target->_type != ValueType::String) throw Exception("internal error");
  CheckCodePoint(codePoint);
  const auto c = static_cast<wchar_t>(codePoint);
  AppendText(_target->_text, &c, 1);
}

void ParsingBuilder::OnStringChars(const wchar_t* chars, size_t count) {
  if (_target == nullptr || _target->_type != ValueType::String) throw Exception("internal error");
  AppendText(_target->_text, chars, count);
}

void ParsingBuilder::OnStringEnd() {}

void ParsingBuilder::OnLiteral(int32_t kind) {
  Value& target = Target();
  switch (static_cast<LiteralKind>(kind)) {
    case LiteralKind::Null:
      target.SetNull();
      break;
    case LiteralKind::False:
      target.SetBool(false);
      break;
    case LiteralKind::True:
      target.SetBool(true);
      break;
    default:
      throw Exception("internal error");
  }
}

void ParsingBuilder::OnInteger(int64_t number) { Target().SetInt64(number); }

void ParsingBuilder::OnDouble(double number) { Target().SetDouble(number); }

}  // namespace JSON
