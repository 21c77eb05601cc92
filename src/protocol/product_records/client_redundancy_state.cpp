/*
 * Supplies the field table through which a client's redundancy state is written and read: the two
 * enumerations travel as texts, the network index as a number.
 */
#include "protocol/product_records/client_redundancy_state.h"

#include "protocol/fields/record_fields.h"
#include "protocol/fields/redundancy_json_forms.h"

namespace QuorvelCommon {

const JSON::FieldTable<ClientRedundancyState>& ClientRedundancyState::Fields() {
  using R = ClientRedundancyState;
  static const JSON::FieldTable<R> table{
      RecordFields::NameField(L"CurrentServer", &R::CurrentServer, kServerJsonForm),
      RecordFields::NameField(L"ServerState", &R::ServerState, kOperationStateJsonForm),
      JSON::Field(L"NetworkIdx", &R::NetworkIdx),
  };
  return table;
}

}  // namespace QuorvelCommon
