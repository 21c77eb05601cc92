/*
 * Maps an abonent reference and a source/destination pair to JSON through static field tables,
 * each built on the first call and shared afterwards.
 */
#include "protocol/product_records/abonent_ref.h"

#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QuorvelCommon {

namespace {
constexpr EnumJsonForm<EAbonentType> kAbonentTypeForm{EAbonentType::Abonent, &AbonentTypeToName, &AbonentTypeFromName};
}

const JSON::FieldTable<IntercomAbonentRef>& IntercomAbonentRef::Fields() {
  static const JSON::FieldTable<IntercomAbonentRef> table{
      RecordFields::NameField(L"Type", &IntercomAbonentRef::Type, kAbonentTypeForm),
      JSON::Field(L"Id", &IntercomAbonentRef::Id),
  };
  return table;
}

void IntercomAbonentRef::ToJson(JSON::Value& json) const {
  json.ClearContent();  // exactly the two members
  Fields().Write(*this, json);
}

bool IntercomAbonentRef::FromJson(const JSON::Value& json) {
  // An absent member takes its default, so nothing of the previous reference survives a read.
  Fields().Read(*this, json);
  return true;
}

JSON::TableCodec<IntercomAbonentRefPair> AbonentRefPairCodec() {
  // Static because the returned codec holds the table's address, which must stay valid as long as
  // any codec is in use.
  static const JSON::FieldTable<IntercomAbonentRefPair> table{
      JSON::StrictField(L"Source", &IntercomAbonentRefPair::first),
      JSON::StrictField(L"Destination", &IntercomAbonentRefPair::second),
  };
  return JSON::TableCodec<IntercomAbonentRefPair>{&table};
}

}  // namespace QuorvelCommon
