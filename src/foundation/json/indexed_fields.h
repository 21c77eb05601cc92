#pragma once
// Per-index key families: a list member whose entry i travels under its own key, the family's
// prefix followed by i ("gain-in-0", "gain-in-1", ...), with one count key ("max-chans") that
// says how many indexes a reader looks at. Several families share the count: they form one
// field of the record's table.
//
//   JSON::IndexedFamilies<Setup>({L"max-chans", kMaxChannels, JSON::NoCount::EmptiesLists},
//                                {JSON::IndexedFamily(L"gain-in-", &Setup::GainIn),
//                                 JSON::IndexedFamily(L"mute-in-", &Setup::MuteIn, false)})
//
// Entries of type std::optional<T> are written only when present and read present when
// readable (absent or unreadable: unset); plain entries are always written and read with a
// fallback. Writing puts the count, the highest index written plus one, only when an entry was
// written; a count already in the object (written by another group sharing the key) is kept
// when it is larger. Reading takes the count as a signed 32-bit number (0 when absent or not
// such a number), sizes every list to it and reads the keys below it; keys at or above it are
// not looked at.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/json/json_value.h"

namespace JSON {

// The key of entry `index` of a family: the prefix and the index in decimal digits.
inline std::wstring MakeIndexedKey(std::wstring_view prefix, size_t index) {
  std::wstring key(prefix);
  key += std::to_wstring(index);
  return key;
}

// One family of a group: how its entries are written, sized and read.
template <typename Record>
struct IndexedFamilyDef {
  std::wstring_view prefix;
  // Writes the entries to write; gives the highest index written plus one, 0 when none.
  std::function<size_t(const Record& record, JSON::Value& object)> write;
  // Sizes the list to `count` entries; new entries are unset (or take the fallback).
  std::function<void(Record& record, size_t count)> resize;
  // Reads entry `index` from the object; false when it was present but unreadable.
  std::function<bool(Record& record, const JSON::Value& object, size_t index)> read;
};

// A family over a list of entries, each written and read by the codec of its value type.
template <typename Record, typename Entry, typename Codec = FieldCodec<FieldValue<Entry>>>
IndexedFamilyDef<Record> IndexedFamily(std::wstring_view prefix, std::vector<Entry> Record::*member,
                                       Entry fallback = Entry(), Codec codec = Codec()) {
  static_assert(CodecFor<Codec, FieldValue<Entry>>, "the codec does not handle the entry's type");
  return IndexedFamilyDef<Record>{
      prefix,
      [prefix, member, codec](const Record& record, JSON::Value& object) {
        const std::vector<Entry>& list = record.*member;
        size_t end = 0;
        for (size_t i = 0; i < list.size(); ++i) {
          const auto& entry = list[i];  // a copy for std::vector<bool>
          if (const auto* value = PresentValue(entry)) {
            codec.Write(object[MakeIndexedKey(prefix, i)], *value);
            end = i + 1;
          }
        }
        return end;
      },
      [member, fallback](Record& record, size_t count) { (record.*member).resize(count, fallback); },
      [prefix, member, fallback, codec](Record& record, const JSON::Value& object, size_t index) {
        const JSON::Value* source = object.FindMember(MakeIndexedKey(prefix, index));
        Entry value = fallback;
        bool stored = true;
        if (source != nullptr) {
          try {
            stored = ReadMember(codec, *source, value);
          } catch (const JSON::ListTooLong&) {
            throw;
          } catch (...) {
            value = fallback;
            stored = false;
          }
        }
        (record.*member)[index] = std::move(value);
        return stored;
      }};
}

// What a reader does with the lists when the count is 0 or absent.
enum class NoCount {
  EmptiesLists,  // every list becomes empty
  KeepsLists,    // the lists stay as they were
};

// The count key of a group and its bound.
struct IndexCount {
  std::wstring_view key;
  // A count above this or below 0 refuses the reading (throws JSON::Exception naming the key)
  // before anything is sized, so a hostile count allocates nothing.
  int32_t limit;
  NoCount noCount;
};

// The families that share one count key, as one field of a table. Reading throws for a count out
// of bounds; anything else reads as described at the top.
template <typename Record>
FieldDef<Record> IndexedFamilies(IndexCount count, std::initializer_list<IndexedFamilyDef<Record>> familyList) {
  std::vector<IndexedFamilyDef<Record>> families(familyList);
  return FieldDef<Record>{
      count.key,
      [count, families](const Record& record, JSON::Value& object) {
        size_t end = 0;
        for (const auto& family : families) end = std::max(end, family.write(record, object));
        if (end == 0) return;
        const JSON::Value* written = object.FindMember(count.key);
        int64_t existing = 0;
        if (written != nullptr && written->GetType() == JSON::ValueType::Integer) existing = written->GetInt64();
        object[count.key].SetInt64(std::max(existing, static_cast<int64_t>(end)));
      },
      nullptr,
      [count, families](Record& record, const JSON::Value& holder) {
        const int32_t indexes = holder.GetInt32Or(count.key, 0);
        if (indexes == 0) {
          if (count.noCount == NoCount::EmptiesLists) {
            for (const auto& family : families) family.resize(record, 0);
          }
          return true;
        }
        if (indexes < 0 || indexes > count.limit) {
          std::string text(count.key.begin(), count.key.end());  // keys are ASCII
          throw JSON::Exception("\"" + text + "\" out of range");
        }
        const auto size = static_cast<size_t>(indexes);
        for (const auto& family : families) family.resize(record, size);
        bool stored = true;
        for (size_t i = 0; i < size; ++i) {
          for (const auto& family : families) stored = family.read(record, holder, i) && stored;
        }
        return stored;
      }};
}

}  // namespace JSON
