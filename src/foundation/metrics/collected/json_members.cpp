/*
 * Looks up members for the record readers, handing back text as UTF-8, and arrays or objects only
 * when the type matches.
 */
#include "foundation/metrics/collected/json_members.h"

#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"

namespace metrics {

namespace {

// Null covers three cases alike: `in` is not an object, the member is absent, or it has another
// type.
const JSON::Value* FindOfType(const JSON::Value& in, std::wstring_view key, JSON::ValueType type) {
  if (in.GetType() != JSON::ValueType::Object) return nullptr;
  const JSON::Value* member = in.FindMember(key);
  return member != nullptr && member->GetType() == type ? member : nullptr;
}

}  // namespace

std::string ReadText(const JSON::Value& in, std::wstring_view key) {
  return WideToUtf8(in.GetWStringOr(key, L""));
}

const JSON::Value* FindArray(const JSON::Value& in, std::wstring_view key) {
  return FindOfType(in, key, JSON::ValueType::Array);
}

const JSON::Value* FindObject(const JSON::Value& in, std::wstring_view key) {
  return FindOfType(in, key, JSON::ValueType::Object);
}

}  // namespace metrics
