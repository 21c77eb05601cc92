/*
 * Defines the keys a product login carries beyond its core and device-specific parts, in one table
 * that serves both writing and reading.
 */
#include "protocol/messages/product_msgs.h"

#include "protocol/fields/record_fields.h"

namespace Network::Quorvel {

const JSON::FieldTable<JsonMsgLogin>& JsonMsgLogin::Fields() {
  using QuorvelCommon::EDeviceClass;
  // A login that was built but not read holds no device class until one is set; reading without
  // the key stores Hardware.
  static const JSON::FieldTable<JsonMsgLogin> table{
      JSON::Field(L"trunk-operation-mode", &JsonMsgLogin::TrunkOperationMode, std::nullopt,
                  RecordFields::ExactNameCodec(QuorvelCommon::kTrunkOperationModeNames)),
      JSON::Field(L"trunk-role", &JsonMsgLogin::TrunkRole, std::nullopt,
                  RecordFields::ExactNameCodec(QuorvelCommon::kTrunkRoleNames)),
      JSON::Field(L"device-5xx-class", &JsonMsgLogin::DeviceClass, std::optional(EDeviceClass::Hardware),
                  JSON::MakeNameCodec<EDeviceClass>(&QuorvelCommon::DeviceClassToName,
                                                    &QuorvelCommon::DeviceClassFromName)),
  };
  return table;
}

}  // namespace Network::Quorvel
