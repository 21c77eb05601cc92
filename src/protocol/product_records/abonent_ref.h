#pragma once
// The reference by which product messages name one abonent or group ({"Type", "Id"}), and the
// pair of references {"Source", "Destination"} of commutator actions. Plain values.

#include <string>
#include <string_view>
#include <utility>

#include "foundation/json/field_kinds.h"
#include "protocol/product_enums/abonent_enums.h"

namespace QuorvelCommon {

struct IntercomAbonentRef {
  EAbonentType Type = EAbonentType::Abonent;
  std::wstring Id;

  bool operator==(const IntercomAbonentRef&) const = default;

  // Type Abonent, empty Id.
  void Clear() { *this = IntercomAbonentRef(); }
  // Empties `json` (drops every member it held), then writes "Type" by name and "Id".
  void ToJson(JSON::Value& json) const;
  // "Type" by name, Abonent when absent or no name ("GatewayChannel" reads Abonent too); "Id" or
  // empty. A non-object reads as a cleared reference. Always true.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<IntercomAbonentRef>& Fields();
};

// A reference member that an absent key clears and a present one is read into.
template <typename Record>
JSON::FieldDef<Record> AbonentRefField(std::wstring_view key, IntercomAbonentRef Record::*member) {
  return JSON::Field(key, member, IntercomAbonentRef(), JSON::RecordCodec<IntercomAbonentRef>());
}

using IntercomAbonentRefPair = std::pair<IntercomAbonentRef, IntercomAbonentRef>;

// The element writer and reader of lists of reference pairs: writes an object with "Source" and
// "Destination"; reading throws the JSON library's error when the element is not an object or
// lacks either member, so a list reader ends the list there.
JSON::TableCodec<IntercomAbonentRefPair> AbonentRefPairCodec();

}  // namespace QuorvelCommon
