#include "foundation/json/json_parsing_builder.h"

#include "foundation/json/json_exception.h"
#include "foundation/json/json_parser.h"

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

void AppendCodePoint(std::wstring& text, uint32_t codePoint) {
  // A wchar_t holds a whole code point here, so nothing is split into surrogates.
  if (codePoint > kLastCodePoint) throw Exception("illegal UTF-32 character");
  text.push_back(static_cast<wchar_t>(codePoint));
}

}  // namespace

ParsingBuilder::ParsingBuilder(Value* root, size_t memoryBudget) : _root(root), _target(root), _budget(memoryBudget) {
  if (_root != nullptr) _root->ClearContent();
}

void ParsingBuilder::Reset() {
  _key.clear();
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

void ParsingBuilder::ChargeTextGrowth(const std::wstring& text, size_t before) {
  const size_t now = HeapTextBytes(text.capacity());
  const size_t old = HeapTextBytes(before);
  if (now > old) Charge(now - old);
}

void ParsingBuilder::ChargeArrayGrowth(const Value& array, size_t before) {
  const size_t now = array._elements.capacity();
  if (now > before) Charge((now - before) * sizeof(Value));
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
  _target = &target._elements.emplace_back();
  // Storage an emptied root kept from an earlier parse counts as this tree's.
  ChargeArrayGrowth(target, 0);
}

void ParsingBuilder::OnArrayNext() {
  Value& array = TopArray();
  const size_t before = array._elements.capacity();
  _target = &array._elements.emplace_back();
  ChargeArrayGrowth(array, before);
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
  const size_t before = _key.capacity();
  AppendCodePoint(_key, codePoint);
  ChargeTextGrowth(_key, before);
}

void ParsingBuilder::OnKeyChars(const wchar_t* chars, size_t count) {
  const size_t before = _key.capacity();
  _key.append(chars, count);
  ChargeTextGrowth(_key, before);
}

void ParsingBuilder::OnKeyEnd() {
  Value::Members& members = TopObject()._members;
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
  ChargeTextGrowth(target._text, 0);  // storage an emptied root kept
}

void ParsingBuilder::OnStringChar(uint32_t codePoint) {
  if (_target == nullptr || _target->_type != ValueType::String) throw Exception("internal error");
  const size_t before = _target->_text.capacity();
  AppendCodePoint(_target->_text, codePoint);
  ChargeTextGrowth(_target->_text, before);
}

void ParsingBuilder::OnStringChars(const wchar_t* chars, size_t count) {
  if (_target == nullptr || _target->_type != ValueType::String) throw Exception("internal error");
  const size_t before = _target->_text.capacity();
  _target->_text.append(chars, count);
  ChargeTextGrowth(_target->_text, before);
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
