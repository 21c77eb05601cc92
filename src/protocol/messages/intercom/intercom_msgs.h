#pragma once
// The intercom connection family: creating and removing a connection, the state of one or several
// connections as a panel shows them, and the changes of a commutator (the matrix that connects,
// disconnects, blocks and taps abonents). Field tables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"
#include "protocol/messages/intercom/intercom_gui_action.h"
#include "protocol/product_enums/intercom_state_enums.h"
#include "protocol/product_records/abonent_ref.h"
#include "protocol/product_records/intercom/slot_records.h"

namespace Network::Quorvel {

class JsonMsgCreateIntercomConnection final : public TableMsg<JsonMsgCreateIntercomConnection> {
 public:
  static constexpr const wchar_t* kType = L"create-icom-connection";
  JsonMsgCreateIntercomConnection() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef Self;
  QuorvelCommon::IntercomAbonentRef Partner;
  QuorvelCommon::EIntercomConnectionType ConnectionType = QuorvelCommon::EIntercomConnectionType::PartnerConnection;
  std::optional<uint32_t> SelfSlot;

  static const JSON::FieldTable<JsonMsgCreateIntercomConnection>& Fields();
};

class JsonMsgRemoveIntercomConnection final : public TableMsg<JsonMsgRemoveIntercomConnection> {
 public:
  static constexpr const wchar_t* kType = L"remove-icom-connection";
  JsonMsgRemoveIntercomConnection() : TableMsg(kType) {}

  std::wstring ConnectionId;
  std::wstring RequesterId;

  static const JSON::FieldTable<JsonMsgRemoveIntercomConnection>& Fields();
};

// One connection's state, its keys at the message's top level. A record that does not read (a
// text member of another type) fails the message.
class JsonMsgIntercomGuiAction final : public TableMsg<JsonMsgIntercomGuiAction>,
                                       public IntercomGuiAction,
                                       public Km5xxDeviceStateNotify {
 public:
  static constexpr const wchar_t* kType = L"intercom-gui-action";
  JsonMsgIntercomGuiAction() : TableMsg(kType) {}

  uint32_t DeviceStateValue = 0;  // the panel's own, never in JSON

  ErrInfo Deserialize(const JSON::Value& source) override;

  static const JSON::FieldTable<JsonMsgIntercomGuiAction>& Fields();
};

// Several connections' states. Reads without "msg_id" too, keeping the id it was made with; with
// one, the envelope is read as for every message, so that a copy from the second link is known.
class JsonMsgIntercomGuiActions final : public TableMsg<JsonMsgIntercomGuiActions>, public Km5xxDeviceStateNotify {
 public:
  static constexpr const wchar_t* kType = L"intercom-gui-actions";
  JsonMsgIntercomGuiActions() : TableMsg(kType) {}

  uint32_t DeviceStateValue = 0;  // the panel's own, never in JSON
  std::vector<IntercomGuiAction> Actions;  // read as far as the elements are objects

  ErrInfo Deserialize(const JSON::Value& source) override;

  static const JSON::FieldTable<JsonMsgIntercomGuiActions>& Fields();
};

// What changed in a commutator; every member is written only when set and read set only when
// present.
class JsonMsgCommutatorAction final : public TableMsg<JsonMsgCommutatorAction> {
 public:
  static constexpr const wchar_t* kType = L"commutator-action";
  JsonMsgCommutatorAction() : TableMsg(kType) {}

  // The abonent a commutator taps: both members needed, or the whole is unset.
  struct TappedAbonent {
    QuorvelCommon::IntercomAbonentRef Ref;
    QuorvelCommon::TappedAbonentState State;

    bool operator==(const TappedAbonent&) const = default;
    static const JSON::FieldTable<TappedAbonent>& Fields();
  };

  std::optional<std::vector<QuorvelCommon::CommutatorAbonentsRowState>> AbonentsRowStates;
  std::optional<std::vector<QuorvelCommon::CommutatorAbonentSlotState>> AbonentSlotStates;
  // {"Source", "Destination"}: present with cleared references, each read when there.
  std::optional<QuorvelCommon::IntercomAbonentRefPair> ConnectedAbonents;
  // Lists of pairs that end at a pair without both members.
  std::optional<std::vector<QuorvelCommon::IntercomAbonentRefPair>> DisconnectedAbonents;
  std::optional<std::vector<QuorvelCommon::IntercomAbonentRefPair>> BlockedAbonents;
  std::optional<TappedAbonent> TappedAbonentInfo;

  static const JSON::FieldTable<JsonMsgCommutatorAction>& Fields();
};

}  // namespace Network::Quorvel
