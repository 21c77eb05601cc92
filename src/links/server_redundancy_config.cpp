#include "links/server_redundancy_config.h"

namespace Redundancy {
namespace {

std::optional<RedundancyRole> RoleFromText(std::wstring_view text) { return ServerFromText(text); }
std::optional<OperationMode> ModeFromText(std::wstring_view text) { return OperationModeFromText(text); }

// The secure flag read as a flag, or left as the record has it when missing or not a flag.
JSON::FieldDef<ServerRedundancyConfig> SecureTcpField(std::wstring_view key) {
  return {key,
          [key](const ServerRedundancyConfig& record, JSON::Value& object) {
            object[key].SetBool(record.RedundancySecureTCP);
          },
          [](ServerRedundancyConfig& record, const JSON::Value* member) {
            if (member != nullptr && member->GetType() == JSON::ValueType::Literal &&
                member->GetLiteralKind() != JSON::LiteralKind::Null) {
              record.RedundancySecureTCP = member->GetBool();
            }
            return true;
          }};
}

}  // namespace

// A missing address reads as the empty text, a missing mode as Offline: the defaults of a read
// record differ from those of a new one.
const JSON::FieldTable<ServerRedundancyConfig>& ServerRedundancyConfig::Fields() {
  using Record = ServerRedundancyConfig;
  static const JSON::FieldTable<Record> table{
      JSON::Field(L"RedundancyIpAddrA0", &Record::RedundancyIpAddrA0, L""),
      JSON::Field(L"RedundancyIpAddrA1", &Record::RedundancyIpAddrA1, L""),
      JSON::Field(L"RedundancyIpAddrB0", &Record::RedundancyIpAddrB0, L""),
      JSON::Field(L"RedundancyIpAddrB1", &Record::RedundancyIpAddrB1, L""),
      JSON::Field(L"RedundancyServerPort", &Record::RedundancyServerPort, int32_t{15355}),
      SecureTcpField(L"RedundancySecureTCP"),
      JSON::EnumField(L"RedundancyRole", &Record::Role, RedundancyRole::A,
                         [](RedundancyRole role) { return ServerToText(role); }, RoleFromText),
      JSON::EnumField(L"OperationMode", &Record::Mode, OperationMode::Offline, OperationModeToText,
                         ModeFromText),
  };
  return table;
}

void ServerRedundancyConfig::ToJson(JSON::Value& json) const {
  json.ClearContent();
  Fields().Write(*this, json);
}

bool ServerRedundancyConfig::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);
  return true;
}

}  // namespace Redundancy
