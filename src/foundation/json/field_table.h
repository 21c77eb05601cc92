#pragma once
// One reader and writer for the JSON form of every record: a record declares a static table of
// its fields (JSON key, member pointer, default) and the table writes and reads them all.
// Reading is value-or-default: an absent member takes its default silently; a present member
// that cannot be read as its type takes its default and makes the read report false.
//
//   struct Endpoint {
//     std::wstring Host;
//     uint16_t Port = 0;
//     static const JSON::FieldTable<Endpoint>& Fields() {
//       static const JSON::FieldTable<Endpoint> table{
//           JSON::Field(L"Host", &Endpoint::Host, L"localhost"),
//           JSON::Field(L"Port", &Endpoint::Port, uint16_t{80})};
//       return table;
//     }
//   };
//
// Member types: bool, integers, float, double, std::wstring, std::optional of one of them
// (written only when present), std::vector of one of them (a JSON array), a record with its own
// field table, a record with ToJson/FromJson members (a JSON object), and enumerations through
// EnumField with a pair of name functions. Tables are immutable; any thread may use them.

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/json/json_value.h"

namespace JSON {

template <typename Record>
class FieldTable;

// A record that writes and reads its JSON form itself.
template <typename T>
concept RecordWithJson = requires(const T& record, T& target, JSON::Value& out, const JSON::Value& in) {
  record.ToJson(out);
  { target.FromJson(in) } -> std::convertible_to<bool>;
};

// A record that declares a field table.
template <typename T>
concept RecordWithFieldTable = requires {
  { T::Fields() } -> std::convertible_to<const FieldTable<T>&>;
};

// Writes a record into `json` with its own writer, else with its field table.
template <typename T>
void WriteRecord(const T& record, JSON::Value& json);
// Reads a record with its own reader, else with its field table; false as the reader says.
template <typename T>
bool ReadRecord(T& record, const JSON::Value& json);

// How one member type is written and read. Read throws (JSON::Exception or another) when the
// JSON value is not of the type, and returns false when it read it with inner defaults.
template <typename T>
struct FieldCodec {
  static bool Present(const T&) { return true; }

  static void Write(JSON::Value& target, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      target.SetBool(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      target.SetInt64(value);
    } else if constexpr (std::is_integral_v<T>) {
      target.SetUInt64(value);
    } else if constexpr (std::is_floating_point_v<T>) {
      target.SetDouble(value);
    } else if constexpr (std::is_same_v<T, std::wstring>) {
      target.SetString(value);
    } else {
      target.MakeObject();
      WriteRecord(value, target);
    }
  }

  static bool Read(const JSON::Value& source, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
      out = source.GetBool();
    } else if constexpr (std::is_same_v<T, uint16_t>) {
      out = source.GetUInt16();
    } else if constexpr (std::is_same_v<T, int32_t>) {
      out = source.GetInt32();
    } else if constexpr (std::is_same_v<T, uint32_t>) {
      out = source.GetUInt32();
    } else if constexpr (std::is_same_v<T, int64_t>) {
      out = source.GetInt64();
    } else if constexpr (std::is_same_v<T, uint64_t>) {
      out = source.GetUInt64();
    } else if constexpr (std::is_same_v<T, float>) {
      out = source.GetFloat();
    } else if constexpr (std::is_same_v<T, double>) {
      out = source.GetDouble();
    } else if constexpr (std::is_same_v<T, std::wstring>) {
      out = source.GetWString();
    } else {
      static_assert(RecordWithJson<T> || RecordWithFieldTable<T>, "no JSON form for this member type");
      if (source.GetType() != JSON::ValueType::Object) throw JSON::Exception("object expected");
      return ReadRecord(out, source);
    }
    return true;
  }
};

template <typename T>
struct FieldCodec<std::optional<T>> {
  static bool Present(const std::optional<T>& value) { return value.has_value(); }
  static void Write(JSON::Value& target, const std::optional<T>& value) { FieldCodec<T>::Write(target, *value); }
  static bool Read(const JSON::Value& source, std::optional<T>& out) {
    T value{};
    const bool stored = FieldCodec<T>::Read(source, value);
    out = std::move(value);
    return stored;
  }
};

template <typename T>
struct FieldCodec<std::vector<T>> {
  static bool Present(const std::vector<T>&) { return true; }
  static void Write(JSON::Value& target, const std::vector<T>& items) {
    target.MakeArray();
    target.Resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) FieldCodec<T>::Write(target[i], items[i]);
  }
  static bool Read(const JSON::Value& source, std::vector<T>& out) {
    const size_t count = source.ArraySize();
    std::vector<T> items(count);
    bool stored = true;
    for (size_t i = 0; i < count; ++i) stored = FieldCodec<T>::Read(source.At(i), items[i]) && stored;
    out = std::move(items);
    return stored;
  }
};

// One field of a record: its key and how it is written and read.
template <typename Record>
struct FieldDef {
  std::wstring_view key;
  // Adds the member to `object` (or nothing, for an absent optional).
  std::function<void(const Record& record, JSON::Value& object)> write;
  // Reads the member (null when absent) into the record; false when it took its default
  // because the member could not be read, or read it with inner defaults.
  std::function<bool(Record& record, const JSON::Value* member)> read;
};

template <typename Record>
class FieldTable {
 public:
  FieldTable(std::initializer_list<FieldDef<Record>> fields) : _fields(fields) {}

  // Makes `object` an object and writes every field into it.
  void Write(const Record& record, JSON::Value& object) const {
    object.MakeObject();
    for (const auto& field : _fields) field.write(record, object);
  }

  // Reads every field from `object`. False when `object` is not an object (every field then
  // takes its default) or a present member had to take its default.
  bool Read(Record& record, const JSON::Value& object) const {
    const bool isObject = object.GetType() == JSON::ValueType::Object;
    bool stored = isObject;
    for (const auto& field : _fields) {
      const JSON::Value* member = isObject ? object.FindMember(field.key) : nullptr;
      stored = field.read(record, member) && stored;
    }
    return stored;
  }

  const std::vector<FieldDef<Record>>& Fields() const { return _fields; }

 private:
  std::vector<FieldDef<Record>> _fields;
};

// A field read and written by the codec of its member type.
template <typename Record, typename Member, typename Default = Member>
FieldDef<Record> Field(std::wstring_view key, Member Record::*member, Default fallback = Member()) {
  Member defaultValue(std::move(fallback));
  return FieldDef<Record>{
      key,
      [key, member](const Record& record, JSON::Value& object) {
        const Member& value = record.*member;
        if (FieldCodec<Member>::Present(value)) FieldCodec<Member>::Write(object[key], value);
      },
      [member, defaultValue](Record& record, const JSON::Value* source) {
        if (source == nullptr) {
          record.*member = defaultValue;
          return true;
        }
        try {
          return FieldCodec<Member>::Read(*source, record.*member);
        } catch (...) {
          record.*member = defaultValue;
          return false;
        }
      }};
}

// An enumeration written as its name: toName(value) gives the name, fromName(name) an optional
// value (none for a text that is not a name, which then takes the default).
template <typename Record, typename Enum, typename ToName, typename FromName>
FieldDef<Record> EnumField(std::wstring_view key, Enum Record::*member, Enum fallback, ToName toName,
                           FromName fromName) {
  return FieldDef<Record>{
      key,
      [key, member, toName](const Record& record, JSON::Value& object) {
        object[key].SetString(std::wstring(toName(record.*member)));
      },
      [member, fallback, fromName](Record& record, const JSON::Value* source) {
        if (source == nullptr) {
          record.*member = fallback;
          return true;
        }
        std::optional<Enum> value;
        if (source->GetType() == JSON::ValueType::String) value = fromName(source->GetWStringView());
        record.*member = value.value_or(fallback);
        return value.has_value();
      }};
}

template <typename T>
void WriteRecord(const T& record, JSON::Value& json) {
  if constexpr (RecordWithJson<T>) {
    record.ToJson(json);
  } else {
    static_assert(RecordWithFieldTable<T>, "a record needs ToJson/FromJson or a field table");
    T::Fields().Write(record, json);
  }
}

template <typename T>
bool ReadRecord(T& record, const JSON::Value& json) {
  if constexpr (RecordWithJson<T>) {
    return record.FromJson(json);
  } else {
    static_assert(RecordWithFieldTable<T>, "a record needs ToJson/FromJson or a field table");
    return T::Fields().Read(record, json);
  }
}

}  // namespace JSON
