#pragma once
// The product form of "login", "setup" and "connect": the core message followed, in the same
// JSON object, by the device-specific keys, and for the login three keys about trunks and panel
// classes. Each part is written and read after the one before it succeeded; a message held
// through its device-specific part still writes and reads as a whole.

#include <optional>

#include "foundation/errors/err_info.h"
#include "foundation/json/field_table.h"
#include "foundation/json/json_object_writer.h"
#include "foundation/json/json_value.h"
#include "links/json_msg/table_msg.h"
#include "protocol/messages/core_login_msg.h"
#include "protocol/messages/core_setup_msg.h"
#include "protocol/messages/device_specific_setup_data.h"
#include "protocol/product_enums/trunk_enums.h"

namespace Network::Quorvel {

// A core message with the device-specific part. Serialize and Deserialize override those of
// both bases, so either view runs the whole message.
template <typename CoreMsg>
class ProductMsg : public CoreMsg, public DeviceSpecificSetupData {
 public:
  ErrInfo Serialize(JSON::Value& target) const override {
    ErrInfo result = CoreMsg::Serialize(target);
    if (!result.IsOk()) return result;
    return DeviceSpecificSetupData::Serialize(target);
  }

  // The device-specific part reads counts that the core part wrote: both go whole into the
  // writer's tree, as Serialize writes them.
  ErrInfo SerializeMembers(JSON::ObjectWriter& out) const override { return ProductMsg::Serialize(out.Tree()); }

  ErrInfo Deserialize(const JSON::Value& source) override {
    ErrInfo result = CoreMsg::Deserialize(source);
    if (!result.IsOk()) return result;
    return DeviceSpecificSetupData::Deserialize(source);
  }
};

class JsonMsgLogin final : public TableMsg<JsonMsgLogin, ProductMsg<Core::JsonMsgBasicLogin>> {
 public:
  std::optional<QuorvelCommon::ETrunkOperationMode> TrunkOperationMode;  // a name outside the table: unset
  std::optional<QuorvelCommon::ETrunkRole> TrunkRole;                    // a name outside the table: unset
  // "device-5xx-class": present after every reading, Hardware when absent or unknown.
  std::optional<QuorvelCommon::EDeviceClass> DeviceClass;

  static const JSON::FieldTable<JsonMsgLogin>& Fields();
};

class JsonMsgSetup final : public ProductMsg<Core::JsonMsgBasicSetup> {};

class JsonMsgConnect final : public ProductMsg<Core::JsonMsgBasicConnect> {};

}  // namespace Network::Quorvel
