#include "storage/entry_codec.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "storage/value_type_registry.h"

namespace Storage {
namespace {

DecodedEntry Refused(std::wstring why) {
  DecodedEntry refused;
  refused.refusal = std::move(why);
  return refused;
}

std::unique_ptr<ValueBase> TakeValue(DecodedEntry decoded, std::wstring* key) {
  if (key != nullptr) *key = std::move(decoded.key);
  return std::move(decoded.value);
}

// The JSON kinds that a member's kind is checked by: a number is one kind, integer or fraction.
enum class MemberKind { Undefined, Null, Bool, Number, String, Object, Array };

MemberKind KindOf(const JSON::Value& value) {
  switch (value.GetType()) {
    case JSON::ValueType::Literal:
      return value.GetLiteralKind() == JSON::LiteralKind::Null ? MemberKind::Null : MemberKind::Bool;
    case JSON::ValueType::Integer:
    case JSON::ValueType::Double:
      return MemberKind::Number;
    case JSON::ValueType::String:
      return MemberKind::String;
    case JSON::ValueType::Object:
      return MemberKind::Object;
    case JSON::ValueType::Array:
      return MemberKind::Array;
    case JSON::ValueType::Undefined:
      break;
  }
  return MemberKind::Undefined;
}

// The kind as an operator names it.
const wchar_t* KindText(MemberKind kind) {
  switch (kind) {
    case MemberKind::Null: return L"null";
    case MemberKind::Bool: return L"a bool";
    case MemberKind::Number: return L"a number";
    case MemberKind::String: return L"a string";
    case MemberKind::Object: return L"an object";
    case MemberKind::Array: return L"an array";
    case MemberKind::Undefined: break;
  }
  return L"nothing";
}

std::wstring KindMismatches(const JSON::Value& edit, const JSON::Value& written, const std::wstring& path);

// The first member or element of `edit` (below `path`) whose kind is not the one `written` has
// for it, as a refusal; empty when there is none. Members that `written` lacks are not checked.
std::wstring ChildKindMismatches(const JSON::Value& edit, const JSON::Value& written, const std::wstring& path) {
  std::wstring found;
  if (edit.GetType() == JSON::ValueType::Object && written.GetType() == JSON::ValueType::Object) {
    edit.ForEachMember([&](const std::wstring& key, const JSON::Value& member) {
      const JSON::Value* counterpart = written.FindMember(key);
      if (found.empty() && counterpart != nullptr) {
        found = KindMismatches(member, *counterpart, path.empty() ? key : path + L"." + key);
      }
    });
  } else if (edit.GetType() == JSON::ValueType::Array && written.GetType() == JSON::ValueType::Array) {
    const size_t common = std::min(edit.ArraySize(), written.ArraySize());
    for (size_t i = 0; i < common && found.empty(); ++i) {
      found = KindMismatches(edit.At(i), written.At(i), path + L"[" + std::to_wstring(i) + L"]");
    }
  }
  return found;
}

// The refusal when `edit` is not of the kind of `written`, or the first mismatch below it. A
// null that the record writes says nothing of the kind it stands for, and is not checked.
std::wstring KindMismatches(const JSON::Value& edit, const JSON::Value& written, const std::wstring& path) {
  const MemberKind expected = KindOf(written);
  if (expected == MemberKind::Null || expected == MemberKind::Undefined) return {};
  const MemberKind found = KindOf(edit);
  if (found != expected) {
    // The elements of a list record have no member name to start their path.
    const wchar_t* word = !path.empty() && path.front() == L'[' ? L"element" : L"member";
    return std::wstring(L"its \"value\" ") + word + L" \"" + path + L"\" is " + KindText(found) +
           L", where the record has " + KindText(expected);
  }
  return ChildKindMismatches(edit, written, path);
}

// A value of the entry's type holding what its "value" reads as, members that do not read at
// their defaults; null when the entry has no registered type or no "value". For naming the
// member that made the reader refuse.
std::unique_ptr<ValueBase> ReadAsFarAsItReads(const JSON::Value& entry) {
  if (entry.GetType() != JSON::ValueType::Object) return nullptr;
  const JSON::Value* member = entry.FindMember(L"value");
  if (member == nullptr) return nullptr;
  std::unique_ptr<ValueBase> value = ValueTypeRegistry::Create(entry.GetWStringOr(L"type", L""));
  if (value == nullptr) return nullptr;
  try {
    static_cast<void>(value->FromJson(*member));
  } catch (...) {
    // The members read before the throw are what there is.
  }
  return value;
}

}  // namespace

DecodedEntry DecodeEntry(const JSON::Value& entry) {
  if (entry.GetType() != JSON::ValueType::Object) return Refused(L"it is not a JSON object");
  const std::wstring type = entry.GetWStringOr(L"type", L"");
  if (type.empty()) return Refused(L"it has no \"type\"");
  std::unique_ptr<ValueBase> value = ValueTypeRegistry::Create(type);
  if (value == nullptr) return Refused(L"type '" + type + L"' is not registered in this program");
  DecodedEntry decoded;
  if (!value->FromEntry(entry, &decoded.refusal)) return decoded;
  decoded.value = std::move(value);
  decoded.key = entry.GetWStringOr(L"key", L"");
  return decoded;
}

DecodedEntry DecodeEntryText(std::string_view utf8Text) {
  JSON::Value entry;
  bool parsed = false;
  try {
    parsed = JSON::ParseUtf8Text(utf8Text, entry);
  } catch (...) {
  }
  if (!parsed) return Refused(L"it is not JSON");
  return DecodeEntry(entry);
}

DecodedEntry DecodeEditText(std::string_view utf8Text) {
  JSON::Value entry;
  std::wstring why;
  if (!JSON::ParseUtf8Strict(utf8Text, entry, why)) return Refused(L"it is not JSON: " + why);
  DecodedEntry decoded = DecodeEntry(entry);
  // A reader that refused was most likely given a member of another kind: the kind check names
  // it, which says more than the reader's refusal.
  std::unique_ptr<ValueBase> partial;
  const ValueBase* record = decoded.value.get();
  if (record == nullptr) {
    partial = ReadAsFarAsItReads(entry);
    record = partial.get();
  }
  if (record == nullptr) return decoded;

  JSON::Value written;
  try {
    record->ToJson(written);
  } catch (const std::exception& error) {
    if (decoded.value == nullptr) return decoded;
    return Refused(L"its record cannot be written back: " + Utf8ToWide(error.what()));
  } catch (...) {
    if (decoded.value == nullptr) return decoded;
    return Refused(L"its record cannot be written back: unknown exception");
  }
  const JSON::Value& edit = *entry.FindMember(L"value");
  std::wstring mismatch = ChildKindMismatches(edit, written, L"");
  if (!mismatch.empty()) return Refused(std::move(mismatch));
  if (decoded.value == nullptr) return decoded;

  if (written.GetType() == JSON::ValueType::Object && edit.GetType() == JSON::ValueType::Object) {
    written.ForEachMember([&](const std::wstring& key, const JSON::Value&) {
      if (edit.FindMember(key) == nullptr) decoded.defaulted.push_back(key);
    });
  }
  return decoded;
}

std::unique_ptr<ValueBase> ValueFromEntry(const JSON::Value& entry, std::wstring* key) {
  return TakeValue(DecodeEntry(entry), key);
}

std::unique_ptr<ValueBase> ValueFromEntryText(std::string_view utf8Text, std::wstring* key) {
  return TakeValue(DecodeEntryText(utf8Text), key);
}

}  // namespace Storage
