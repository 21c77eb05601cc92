#include "foundation/json/json_parsing_builder.h"

#include "foundation/json/json_exception.h"
#include "foundation/json/json_parser.h"

namespace JSON {

namespace {

constexpr uint32_t kLastCodePoint = 0x10FFFF;

void AppendCodePoint(std::wstring& text, uint32_t codePoint) {
  // A wchar_t holds a whole code point here, so nothing is split into surrogates.
  if (codePoint > kLastCodePoint) throw Exception("illegal UTF-32 character");
  text.push_back(static_cast<wchar_t>(codePoint));
}

}  // namespace

ParsingBuilder::ParsingBuilder(Value* root) : _root(root), _target(root) {
  if (_root != nullptr) _root->ClearContent();
}

void ParsingBuilder::Reset() {
  _key.clear();
  _stack.clear();
  _discarded.clear();
  _target = _root;
  if (_root != nullptr) _root->ClearContent();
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
}

void ParsingBuilder::OnArrayNext() {
  Value& array = TopArray();
  _target = &array._elements.emplace_back();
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

void ParsingBuilder::OnKeyChar(uint32_t codePoint) { AppendCodePoint(_key, codePoint); }

void ParsingBuilder::OnKeyChars(const wchar_t* chars, size_t count) { _key.append(chars, count); }

void ParsingBuilder::OnKeyEnd() {
  Value::Members& members = TopObject()._members;
  const size_t before = members.size();
  // Keys usually arrive in order, so the end is the likely place.
  auto it = members.emplace_hint(members.end(), std::move(_key), Value());
  _key.clear();
  if (members.size() != before) {
    _target = &it->second;
  } else {
    _target = &_discarded.emplace_back();
  }
}

void ParsingBuilder::OnStringBegin() { Target().SetType(ValueType::String); }

void ParsingBuilder::OnStringChar(uint32_t codePoint) {
  if (_target == nullptr || _target->_type != ValueType::String) throw Exception("internal error");
  AppendCodePoint(_target->_text, codePoint);
}

void ParsingBuilder::OnStringChars(const wchar_t* chars, size_t count) {
  if (_target == nullptr || _target->_type != ValueType::String) throw Exception("internal error");
  _target->_text.append(chars, count);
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
