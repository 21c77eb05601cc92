/*
 * Gives the entries of metadata lists their JSON form and makes lists and entries as shared
 * objects. An entry read from JSON is made blank first and then filled from the object. The type
 * takes no part in the JSON form, so an entry that is written and read back has type 0 whatever it
 * had before.
 */
#include "media/metadata/user_attribute.h"

#include "foundation/json/json_value.h"
#include "foundation/text/enum_name_table.h"

namespace JSON {

// A lone value counts as a list of one, so a caller handles both spellings with the same function;
// an empty array makes no call.
void ForEachElement(const Value& value, const std::function<void(const Value&)>& fn) {
  if (value.GetType() != ValueType::Array) {
    fn(value);
    return;
  }
  for (size_t i = 0; i < value.ArraySize(); ++i) fn(value.At(i));
}

}  // namespace JSON

namespace media {
namespace {

constexpr auto kListNames = MakeEnumNameTable<int32_t>({
    {kMetadataCategories, L"Categories"},
    {kMetadataArtists, L"Artists"},
    {kMetadataAuthors, L"Authors"},
});

}  // namespace

void UserAttributeValue::ToJson(JSON::Value& json) const {
  json[L"ID"].SetUInt32(_id);
  json[L"Name"].SetString(_name);
}

void UserAttributeValue::FromJson(const JSON::Value& json) {
  _id = json.GetUInt32Or(L"ID", 0);
  _name = json.GetWStringOr(L"Name", L"");
}

UserAttributePtr MakeUserAttribute(int32_t id, std::wstring name) {
  return std::make_shared<UserAttribute>(id, std::move(name));
}

UserAttributeValuePtr MakeUserAttributeValue(std::wstring name, int32_t type) {
  return std::make_shared<UserAttributeValue>(std::move(name), type);
}

UserAttributeValuePtr MakeUserAttributeValueFromJson(const JSON::Value& json) {
  auto value = MakeUserAttributeValue(L"", 0);
  value->FromJson(json);
  return value;
}

std::wstring_view GetUserAttributeListName(int32_t kind) noexcept { return kListNames.NameOf(kind); }

}  // namespace media
