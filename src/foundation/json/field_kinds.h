#pragma once
// Field kinds beyond the value-or-default Field of field_table.h, for records and messages whose
// rules need them. Each gives a FieldDef, so a record stays one table whatever its fields are.
//
//   Field(key, optionalMember, std::nullopt, codec)   (field_table.h) an optional member present
//                                     when readable: absent or unreadable leaves it unset
//   StrictField(key, member)          must be readable: absent or unreadable throws, so the
//                                     reader of the whole record fails (a list reader then drops
//                                     the element, a message is refused)
//   StrictField(key, member, WhenAbsent::Keeps)
//                                     strict only when present
//   KeepingField(key, member)         absent or unreadable: keeps the value held before reading
//   SparseField(key, member, none)    written only when it differs from `none` (a 0 that means
//                                     "nothing"); read as Field reads it, with `none` its default
//   ListField(key, member)            a std::vector<T> (or std::optional of one) read element by
//                                     element as far as it can be read (ListCodec); a list above
//                                     kMaxListElements refuses the whole reading (ListTooLong); a
//                                     log text streams it one element's tree at a time
//   ReadOnly(field), WriteOnly(field) a field that is only read, or only written
//   ValueOrDefault(field)             a field whose unreadable member never fails the reading
//   BoundedField(key, member, fallback, bound)
//                                     a number read as Field reads it, unreadable when outside
//                                     `bound` (BoundedCodec): a stored record holding one is
//                                     refused, as a peer's message with it would be
//   ConvertedField(key, member, toStored, fromStored, fallback)
//                                     a member kept in JSON in another form (an address as its
//                                     text), read value-or-default
//   RequireObject<Record>()           first in a table: a holder that is not an object throws
//   EmbeddedFields<Record, Part>()    the fields of a base of the record, by the base's own
//                                     table, at the record's level (a record at a message's top)
//   IndexedFamilies(...)              (indexed_fields.h) per-index key families "name-N" and
//                                     their shared count key
//
// Codecs: RecordCodec<T> hands any JSON value to the record's own reader (a record decides what
// a non-object reads as); MemberCodec<T> is RecordCodec for records and FieldCodec otherwise, the
// default of the kinds here; ListCodec<T> reads a list as far as it can be read; TableCodec<T>
// writes and reads a type with a table given to it; UnsignedUInt64Codec reads an unsigned 64-bit
// member that a negative number cannot reach; BoundedCodec<T> reads a number within a range.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/json/json_exception.h"
#include "foundation/json/json_object_writer.h"
#include "foundation/json/json_prefix_writer.h"
#include "foundation/json/json_value.h"
#include "foundation/json/number_bound.h"

namespace JSON {

// A record written by its own writer and read by its own reader, whatever the JSON type.
template <typename T>
struct RecordCodec {
  void Write(JSON::Value& target, const T& record) const { WriteRecord(record, target); }
  bool Read(const JSON::Value& source, T& record) const { return ReadRecord(record, source); }
};

// A type that cannot declare its own table (a std::pair) written and read by a given table.
template <typename T>
struct TableCodec {
  const FieldTable<T>* table;

  void Write(JSON::Value& target, const T& value) const { table->Write(value, target); }
  bool Read(const JSON::Value& source, T& value) const { return table->Read(value, source); }
};

// An unsigned 64-bit member read from a number that is not negative. FieldCodec<uint64_t> takes a
// negative number as its two's-complement bits, as messages have always read it; a stored
// record's sizes and counts read with this codec, for which a negative number is unreadable.
struct UnsignedUInt64Codec {
  void Write(JSON::Value& target, const uint64_t& value) const { target.SetUInt64(value); }
  bool Read(const JSON::Value& source, uint64_t& out) const {
    const int64_t number = source.GetInt64();
    if (number < 0) throw JSON::Exception("negative 'uint64' value");
    out = static_cast<uint64_t>(number);
    return true;
  }
};

// A number read as FieldCodec<T> reads it, and unreadable (throws JSON::Exception "value V is
// outside MIN..MAX") when it lies outside `bound`: for the members that a buffer or a stream is
// sized from, so that a stored record holding one beyond what the code takes is refused rather
// than taken with it. Written as FieldCodec<T> writes it.
template <typename T>
struct BoundedCodec {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "a bound is for numbers");

  NumberBound<T> bound;

  void Write(JSON::Value& target, const T& value) const { FieldCodec<T>::Write(target, value); }
  bool Read(const JSON::Value& source, T& out) const {
    T value{};
    FieldCodec<T>::Read(source, value);
    if (!bound.Contains(value)) throw OutOfBound(value);
    out = value;
    return true;
  }

 private:
  JSON::Exception OutOfBound(T value) const {
    char text[JSON::Exception::kMaxLength + 1];
    if constexpr (std::is_floating_point_v<T>) {
      std::snprintf(text, sizeof(text), "value %g is outside %g..%g", static_cast<double>(value),
                    static_cast<double>(bound.min), static_cast<double>(bound.max));
    } else if constexpr (std::is_signed_v<T>) {
      std::snprintf(text, sizeof(text), "value %lld is outside %lld..%lld", static_cast<long long>(value),
                    static_cast<long long>(bound.min), static_cast<long long>(bound.max));
    } else {
      std::snprintf(text, sizeof(text), "value %llu is outside %llu..%llu", static_cast<unsigned long long>(value),
                    static_cast<unsigned long long>(bound.min), static_cast<unsigned long long>(bound.max));
    }
    return JSON::Exception(text);
  }
};

template <typename T>
using MemberCodec = std::conditional_t<RecordWithJson<T> || RecordWithFieldTable<T>, RecordCodec<T>, FieldCodec<T>>;

// A list read as far as it can be read: each element is read into a new T by the element codec
// and appended, whatever that codec's result (an element read with inner defaults is kept as
// read); a value that is not an array, or the first element the codec cannot read (it throws),
// ends the list there, keeping the elements before it, and the read reports false. A list above
// kMaxListElements throws ListTooLong before any element is read (Value::GetArrayOf).
template <typename T, typename Element = MemberCodec<T>>
struct ListCodec {
  Element element{};

  void Write(JSON::Value& target, const std::vector<T>& items) const {
    SetArrayOf(target, items, [this](JSON::Value& value, const T& item) { element.Write(value, item); });
  }
  bool Read(const JSON::Value& source, std::vector<T>& out) const {
    return source.GetArrayOf(out, [this](const JSON::Value& value) {
      T item{};
      element.Read(value, item);
      return item;
    });
  }
};

enum class WhenAbsent {
  Throws,  // an absent member fails the reading like an unreadable one
  Keeps,   // an absent member leaves the value as it was
};

// A member that must be readable when present, and, unless `absent` is Keeps, present. An absent
// member throws the JSON library's "key not found in object{} for item access"; a member the
// codec cannot read throws what the codec throws. Nothing is caught: the exception leaves the
// table's Read.
template <typename Record, typename Member, typename Codec = MemberCodec<FieldValue<Member>>>
FieldDef<Record> StrictField(std::wstring_view key, Member Record::*member, WhenAbsent absent = WhenAbsent::Throws,
                             Codec codec = Codec()) {
  static_assert(CodecFor<Codec, FieldValue<Member>>, "the codec does not handle the member's type");
  return FieldDef<Record>{
      key,
      [key, member, codec](const Record& record, JSON::Value& object) {
        if (const auto* value = PresentValue(record.*member)) codec.Write(object[key], *value);
      },
      [member, absent, codec](Record& record, const JSON::Value* source) {
        if (source == nullptr) {
          if (absent == WhenAbsent::Keeps) return true;
          throw JSON::Exception("key not found in object{} for item access");
        }
        return ReadMember(codec, *source, record.*member);
      }};
}

// A member that keeps the value the record held before reading when it is absent, or when it
// cannot be read (the read then reports false).
template <typename Record, typename Member, typename Codec = MemberCodec<FieldValue<Member>>>
FieldDef<Record> KeepingField(std::wstring_view key, Member Record::*member, Codec codec = Codec()) {
  static_assert(CodecFor<Codec, FieldValue<Member>>, "the codec does not handle the member's type");
  return FieldDef<Record>{
      key,
      [key, member, codec](const Record& record, JSON::Value& object) {
        if (const auto* value = PresentValue(record.*member)) codec.Write(object[key], *value);
      },
      [member, codec](Record& record, const JSON::Value* source) {
        if (source == nullptr) return true;
        Member value = record.*member;
        bool stored = false;
        try {
          stored = ReadMember(codec, *source, value);
        } catch (const JSON::ListTooLong&) {
          throw;
        } catch (...) {
          return false;
        }
        record.*member = std::move(value);
        return stored;
      }};
}

// A member written only when it differs from `none`, the value that stands for "nothing" (an id
// 0, a count 0); read as Field reads it, `none` being the default.
template <typename Record, typename Member, typename Codec = FieldCodec<Member>>
FieldDef<Record> SparseField(std::wstring_view key, Member Record::*member, Member none, Codec codec = Codec()) {
  FieldDef<Record> field = Field(key, member, none, codec);
  field.write = [key, member, none, codec](const Record& record, JSON::Value& object) {
    if (record.*member != none) codec.Write(object[key], record.*member);
  };
  return field;
}

// Gives a list to an object writer as the member `key`, an array written one element at a time:
// each element's tree, made by writeElement(value, item), is written and dropped before the next.
// For the `stream` of a list field; `items` must outlive the writer's WriteTo.
template <typename T, typename WriteElement>
void StreamList(ObjectWriter& out, std::wstring_view key, const std::vector<T>& items, WriteElement writeElement) {
  out.Member(key, [&items, writeElement](PrefixWriter& text) {
    text.BeginArray();
    for (const T& item : items) {
      Value value;
      writeElement(value, item);
      text.Write(value);
    }
    text.EndArray();
  });
}

// A list under one key, written as an array (an empty list as [], an unset optional list not at
// all). Member: std::vector<T>, which an absent member empties, or std::optional<std::vector<T>>,
// which an absent member unsets and a present one makes present. Read by ListCodec with the
// element codec.
template <typename Record, typename Member,
          typename Element = MemberCodec<typename FieldValue<Member>::value_type>>
FieldDef<Record> ListField(std::wstring_view key, Member Record::*member, Element element = Element()) {
  using Item = typename FieldValue<Member>::value_type;
  static_assert(std::is_same_v<FieldValue<Member>, std::vector<Item>>, "a list field holds a std::vector");
  FieldDef<Record> field = Field(key, member, Member(), ListCodec<Item, Element>{element});
  field.stream = [key, member, element](const Record& record, ObjectWriter& out) {
    if (const std::vector<Item>* items = PresentValue(record.*member)) {
      StreamList(out, key, *items, [element](Value& value, const Item& item) { element.Write(value, item); });
    }
  };
  return field;
}

// A table entry, placed first, that fails the reading of a holder that is not an object (throws
// the JSON library's "access object{} item for non-object object"), where the other fields would
// read their defaults.
template <typename Record>
FieldDef<Record> RequireObject() {
  return FieldDef<Record>{{}, nullptr, nullptr, [](Record&, const JSON::Value& holder) {
                            if (holder.GetType() != JSON::ValueType::Object) {
                              throw JSON::Exception("access object{} item for non-object object");
                            }
                            return true;
                          }};
}

// The fields of `Part`, a base of `Record` with its own table, written into and read from the
// record's own object: one record's keys beside the others at the top level of a message.
template <typename Record, typename Part>
FieldDef<Record> EmbeddedFields() {
  static_assert(std::is_base_of_v<Part, Record>, "the part is a base of the record");
  return FieldDef<Record>{
      {},
      [](const Record& record, JSON::Value& object) { Part::Fields().Write(static_cast<const Part&>(record), object); },
      nullptr,
      [](Record& record, const JSON::Value& holder) {
        return Part::Fields().Read(static_cast<Part&>(record), holder);
      }};
}

// A field that is read but never written (for a key that older writers used).
template <typename Record>
FieldDef<Record> ReadOnly(FieldDef<Record> field) {
  field.write = nullptr;
  return field;
}

// A field that is written but never read: for members derived from others, and for members that
// the record's own reading rule fills.
template <typename Record>
FieldDef<Record> WriteOnly(FieldDef<Record> field) {
  field.read = [](Record&, const JSON::Value*) { return true; };
  field.readHolder = nullptr;
  return field;
}

// The same field, except that a member it cannot read takes the field's default without failing
// the record's reading (records that have always been read value-or-default).
template <typename Record>
FieldDef<Record> ValueOrDefault(FieldDef<Record> field) {
  field.read = [read = std::move(field.read)](Record& record, const JSON::Value* source) {
    (void)read(record, source);
    return true;
  };
  return field;
}

// A number member (or a std::optional of one) that reads as Field reads it, with a value
// outside `bound` unreadable as a value of another type is: the member takes `fallback` and
// the reading reports false, so a stored record holding it is refused. Absent: `fallback`, which
// need not lie within the bound (a 0 that means "none").
template <typename Record, typename Member, typename T>
FieldDef<Record> BoundedField(std::wstring_view key, Member Record::*member, std::type_identity_t<Member> fallback,
                              NumberBound<T> bound) {
  static_assert(std::is_same_v<FieldValue<Member>, T>, "the bound is of the member's type");
  return Field(key, member, std::move(fallback), BoundedCodec<T>{bound});
}

// A member kept in JSON in another form (an address as its text, a byte as a number):
// toStored(member) is written with the codec of `Stored`, fromStored(stored) makes the member
// again. A member that is absent or not of the stored type reads as fromStored(fallback) without
// failing the record's reading; an exception from fromStored ends the reading.
template <typename Stored, typename Record, typename Member, typename ToStored, typename FromStored>
FieldDef<Record> ConvertedField(std::wstring_view key, Member Record::*member, ToStored toStored,
                                FromStored fromStored, Stored fallback) {
  return FieldDef<Record>{
      key,
      [key, member, toStored](const Record& record, JSON::Value& object) {
        FieldCodec<Stored>::Write(object[key], Stored(toStored(record.*member)));
      },
      [member, fromStored, fallback](Record& record, const JSON::Value* source) {
        Stored stored = fallback;
        if (source != nullptr) {
          try {
            FieldCodec<Stored>::Read(*source, stored);
          } catch (const JSON::ListTooLong&) {
            throw;
          } catch (...) {
            stored = fallback;
          }
        }
        record.*member = fromStored(stored);
        return true;
      }};
}

}  // namespace JSON
