/*
 * Maps the stored record to and from JSON through one field table that both directions share, so a
 * key added there is written and read alike. Reading accepts incomplete input: each field has its
 * own fallback.
 */
#include "links/server_operation_state.h"

namespace Redundancy {
namespace {

// The optional is never empty: an unknown text has already become Failure.
std::optional<RunningState> StateFromText(std::wstring_view text) { return RunningStateFromText(text); }

// The GUID as its text form; a missing or unreadable text gives zero bytes where it stops.
JSON::FieldDef<ServerOperationState> GuidField(std::wstring_view key) {
  // The writer captures the key as a view, so its characters must outlive the table, as a
  // literal's do.
  return {key,
          [key](const ServerOperationState& record, JSON::Value& object) {
            object[key].SetString(GuidToText(record.ConfigGuid));
          },
          [](ServerOperationState& record, const JSON::Value* member) {
            std::wstring_view text;
            if (member != nullptr && member->GetType() == JSON::ValueType::String) text = member->GetWStringView();
            // Called without a usable text too, so the record's earlier GUID does not survive.
            GuidFromText(record.ConfigGuid, text);
            return true;
          }};
}

}  // namespace

const JSON::FieldTable<ServerOperationState>& ServerOperationState::Fields() {
  using Record = ServerOperationState;
  static const JSON::FieldTable<Record> table{
      JSON::EnumField(L"RunningState", &Record::State, RunningState::Failure, RunningStateToText,
                         StateFromText),
      GuidField(L"ConfigGUID"),
      JSON::Field(L"Generation", &Record::Generation, uint64_t{0}),
  };
  return table;
}

void ServerOperationState::ToJson(JSON::Value& json) const {
  json.ClearContent();
  Fields().Write(*this, json);
}

bool ServerOperationState::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);
  return true;
}

}  // namespace Redundancy
