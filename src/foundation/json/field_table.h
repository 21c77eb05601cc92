#pragma once
// One reader and writer for the JSON form of every record: a record declares a static table of
// its fields (JSON key, member pointer, default) and the table writes and reads them all.
// Reading is value-or-default: an absent member takes its default silently; a present member
// that cannot be read as its type takes its default and makes the read report false. A list
// beyond kMaxListElements, at any depth, is the exception: it throws JSON::ListTooLong out of
// the table's Read, so the whole record or message is refused.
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
// Member types: bool, integers, float, double, std::wstring, std::optional of one of them,
// std::vector of one of them (a JSON array), a record with its own field table, a record with
// ToJson/FromJson members (a JSON object). A codec (FieldCodec<T> unless one is given) writes
// and reads the value; a field over std::optional<T> uses the codec of T, writes the member only
// when present and reads it present when readable (absent or unreadable: the default, unset
// unless another is given). EnumField and NameCodec carry an enumeration as its name.
// Further kinds (field_kinds.h): strict members, members kept when absent, lists read as far as
// they can be read, read-only and write-only fields; indexed_fields.h: per-index key families
// ("gain-in-0", "gain-in-1", ...) with their count key. Tables are immutable; any thread may
// use them.

#include <cmath>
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

#include "foundation/json/json_object_writer.h"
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

// A number as a float or double member takes it: a value that is not a number, or a number the
// member cannot hold (beyond the float's range once rounded to the nearest float, or not finite),
// throws as a value of another type does, so the member reads as it reads a wrong-typed value
// and is never written as the `null` that JSON gives an infinity.
inline double ReadFiniteDouble(const JSON::Value& source) {
  const double number = source.GetDouble();
  if (!std::isfinite(number)) throw JSON::Exception("overflow 'double' value");
  return number;
}
inline float ReadFiniteFloat(const JSON::Value& source) {
  const float number = source.GetFloat();
  if (!std::isfinite(number)) throw JSON::Exception("overflow 'float' value");
  return number;
}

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
      out = ReadFiniteFloat(source);
    } else if constexpr (std::is_same_v<T, double>) {
      out = ReadFiniteDouble(source);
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

// A codec: writes a T into a JSON value and reads one back; Read throws when the value is not
// of the type and returns false when it read it with inner defaults. FieldCodec<T> is one.
template <typename C, typename T>
concept CodecFor = requires(const C& codec, JSON::Value& out, const JSON::Value& in, const T& value, T& target) {
  codec.Write(out, value);
  { codec.Read(in, target) } -> std::convertible_to<bool>;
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
    std::vector<T> items;
    bool stored = true;
    source.ForEachElement([&items, &stored](const JSON::Value& element) {
      stored = FieldCodec<T>::Read(element, items.emplace_back()) && stored;
    });
    out = std::move(items);
    return stored;
  }
};

// One field of a record: its key and how it is written and read.
template <typename Record>
struct FieldDef {
  std::wstring_view key;
  // Adds the member to `object` (or nothing, for an absent optional); none: never written.
  std::function<void(const Record& record, JSON::Value& object)> write;
  // Reads the member (null when absent, or when the holder is not an object) into the record;
  // false when it took its default because the member could not be read, or read it with inner
  // defaults. May throw, for a member that must be readable: the table's Read passes it on.
  std::function<bool(Record& record, const JSON::Value* member)> read;
  // For a field of several keys (a per-index family): read from the holder itself, in place of
  // `read`; the holder may be a non-object.
  std::function<bool(Record& record, const JSON::Value& holder)> readHolder = nullptr;
  // For a field that may be large (a list): gives the member to an object writer to be written
  // straight into a text, piece by piece; none: `write` writes it into the writer's tree.
  std::function<void(const Record& record, JSON::ObjectWriter& out)> stream = nullptr;
};

// The value type that a field's codec handles: T for a std::optional<T> member, else the member.
template <typename M>
struct FieldValueOf {
  using Type = M;
  static constexpr bool kOptional = false;
};
template <typename T>
struct FieldValueOf<std::optional<T>> {
  using Type = T;
  static constexpr bool kOptional = true;
};
template <typename M>
using FieldValue = typename FieldValueOf<M>::Type;

// The value a field writes: null for an absent optional.
template <typename M>
const FieldValue<M>* PresentValue(const M& member) {
  if constexpr (FieldValueOf<M>::kOptional) {
    return member.has_value() ? &*member : nullptr;
  } else {
    return &member;
  }
}

// Reads a present member with the codec: a plain member in place, an optional one into a new
// value that then makes it present. Throws what the codec throws.
template <typename M, typename Codec>
bool ReadMember(const Codec& codec, const JSON::Value& source, M& member) {
  if constexpr (FieldValueOf<M>::kOptional) {
    FieldValue<M> value{};
    const bool stored = codec.Read(source, value);
    member = std::move(value);
    return stored;
  } else {
    return codec.Read(source, member);
  }
}

template <typename Record>
class FieldTable {
 public:
  FieldTable(std::initializer_list<FieldDef<Record>> fields) : _fields(fields) {}

  // Makes `object` an object and writes every field into it.
  void Write(const Record& record, JSON::Value& object) const {
    object.MakeObject();
    for (const auto& field : _fields) {
      if (field.write) field.write(record, object);
    }
  }

  // Gives every field to an object writer, as Write would write it: the fields that stream as
  // members written when the object is, the others into the writer's tree.
  void Stream(const Record& record, JSON::ObjectWriter& out) const {
    for (const auto& field : _fields) {
      if (field.stream) {
        field.stream(record, out);
      } else if (field.write) {
        field.write(record, out.Tree());
      }
    }
  }

  // Reads every field from `object`, in table order. False when `object` is not an object (every
  // field then takes its default) or a present member had to take its default. A field that
  // throws ends the reading there (the fields before it stay read) and the exception passes on.
  bool Read(Record& record, const JSON::Value& object) const {
    const bool isObject = object.GetType() == JSON::ValueType::Object;
    bool stored = isObject;
    for (const auto& field : _fields) {
      if (field.readHolder) {
        stored = field.readHolder(record, object) && stored;
        continue;
      }
      const JSON::Value* member = isObject ? object.FindMember(field.key) : nullptr;
      stored = field.read(record, member) && stored;
    }
    return stored;
  }

  const std::vector<FieldDef<Record>>& Fields() const { return _fields; }

 private:
  std::vector<FieldDef<Record>> _fields;
};

// A field read and written by a codec: FieldCodec of its member type unless another is given
// (a codec of T for a std::optional<T> member). Absent: the default; unreadable: the default,
// and the read reports false.
template <typename Record, typename Member, typename Default = Member,
          typename Codec = FieldCodec<FieldValue<Member>>>
FieldDef<Record> Field(std::wstring_view key, Member Record::*member, Default fallback = Member(),
                       Codec codec = Codec()) {
  static_assert(CodecFor<Codec, FieldValue<Member>>, "the codec does not handle the member's type");
  Member defaultValue(std::move(fallback));
  return FieldDef<Record>{
      key,
      [key, member, codec](const Record& record, JSON::Value& object) {
        if (const auto* value = PresentValue(record.*member)) codec.Write(object[key], *value);
      },
      [member, defaultValue, codec](Record& record, const JSON::Value* source) {
        if (source == nullptr) {
          record.*member = defaultValue;
          return true;
        }
        try {
          return ReadMember(codec, *source, record.*member);
        } catch (const JSON::ListTooLong&) {
          throw;  // a list beyond its limit refuses the whole reading
        } catch (...) {
          record.*member = defaultValue;
          return false;
        }
      }};
}

// An enumeration carried as its name: toName(value) gives the name (a value without one writes
// what toName gives for it); fromName(text) gives the value, or, when it returns an optional,
// none for a text that names nothing, which makes the member unreadable. A non-text is
// unreadable.
template <typename E, typename ToName, typename FromName>
struct NameCodec {
  ToName toName;
  FromName fromName;

  void Write(JSON::Value& target, const E& value) const { target.SetString(std::wstring(toName(value))); }
  bool Read(const JSON::Value& source, E& out) const {
    const std::wstring_view name = source.GetWStringView();
    if constexpr (std::is_convertible_v<decltype(fromName(name)), E>) {
      out = fromName(name);
    } else {
      const auto value = fromName(name);
      if (!value) throw JSON::Exception("no such name");
      out = *value;
    }
    return true;
  }
};

template <typename E, typename ToName, typename FromName>
NameCodec<E, ToName, FromName> MakeNameCodec(ToName toName, FromName fromName) {
  return NameCodec<E, ToName, FromName>{toName, fromName};
}

// An enumeration written as its name: toName(value) gives the name, fromName(name) an optional
// value (none for a text that is not a name, which then takes the default).
template <typename Record, typename Enum, typename ToName, typename FromName>
FieldDef<Record> EnumField(std::wstring_view key, Enum Record::*member, Enum fallback, ToName toName,
                           FromName fromName) {
  return Field(key, member, fallback, MakeNameCodec<Enum>(toName, fromName));
}

// The ToJson/FromJson members of a record whose JSON form is its field table, for records that
// callers convert one by one: derive from TableRecord<Record> and declare Fields().
//   struct Endpoint : JSON::TableRecord<Endpoint> { ...; static const FieldTable<Endpoint>& Fields(); };
// FromJson reads every field and returns true: a record read with defaults is still a record.
// A record that must do more (empty the target first, report defaults) declares its own.
template <typename Record>
struct TableRecord {
  void ToJson(JSON::Value& json) const { Record::Fields().Write(static_cast<const Record&>(*this), json); }
  bool FromJson(const JSON::Value& json) {
    Record::Fields().Read(static_cast<Record&>(*this), json);
    return true;
  }
  bool operator==(const TableRecord&) const = default;
};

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
