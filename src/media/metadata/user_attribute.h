#pragma once
// The named lists of media metadata (categories, artists, authors): a list has an id (its kind)
// and a name and holds entries, each an id, a name and a type. Lists and entries are shared by
// pointer between metadata records. Entries have a JSON form {"ID", "Name"}. One thread at a
// time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace JSON {
class Value;

// Calls `fn` once for each element of an array, in order, and once for any other value itself.
void ForEachElement(const Value& value, const std::function<void(const Value&)>& fn);
}  // namespace JSON

namespace media {

class UserAttributeValue {
 public:
  UserAttributeValue(std::wstring name, int32_t type) : _name(std::move(name)), _type(type) {}

  uint32_t GetId() const noexcept { return _id; }
  const std::wstring& GetName() const noexcept { return _name; }
  int32_t GetType() const noexcept { return _type; }
  void SetType(int32_t type) noexcept { _type = type; }

  // Sets "ID" and "Name" of `json` (an object); the type is not written.
  void ToJson(JSON::Value& json) const;
  // Id from "ID" (0 when absent or not an unsigned 32-bit number), name from "Name" (empty when
  // absent or not a text). Never fails.
  void FromJson(const JSON::Value& json);

 private:
  uint32_t _id = 0;
  std::wstring _name;
  int32_t _type = 0;
};

using UserAttributeValuePtr = std::shared_ptr<UserAttributeValue>;

class UserAttribute {
 public:
  UserAttribute(int32_t id, std::wstring name) : _id(id), _name(std::move(name)) {}

  int32_t GetId() const noexcept { return _id; }
  const std::wstring& GetName() const noexcept { return _name; }
  void AddValue(UserAttributeValuePtr value) { _values.push_back(std::move(value)); }
  // A copy of the list of entries (the entries themselves are shared).
  std::vector<UserAttributeValuePtr> GetValues() const { return _values; }
  // The entries in place, for reading without a copy.
  const std::vector<UserAttributeValuePtr>& Values() const noexcept { return _values; }

 private:
  int32_t _id;
  std::wstring _name;
  std::vector<UserAttributeValuePtr> _values;
};

using UserAttributePtr = std::shared_ptr<UserAttribute>;

// A new list without entries.
UserAttributePtr MakeUserAttribute(int32_t id, std::wstring name);
// A new entry with id 0.
UserAttributeValuePtr MakeUserAttributeValue(std::wstring name, int32_t type);
// A new entry read by FromJson.
UserAttributeValuePtr MakeUserAttributeValueFromJson(const JSON::Value& json);

// The list kinds of media metadata, and the name each list carries.
enum MetadataListKind : int32_t {
  kMetadataCategories = 1,
  kMetadataArtists = 2,
  kMetadataAuthors = 3,
};
// "Categories", "Artists" or "Authors"; the empty text for any other kind.
std::wstring_view GetUserAttributeListName(int32_t kind) noexcept;

}  // namespace media
