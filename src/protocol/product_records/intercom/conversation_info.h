#pragma once
// One intercom conversation as a panel or desktop client shows it: the partner, the intercom
// state of both sides, gains, the panel slot, SIP details, indication switches and, for a group,
// its participants; the payload of the conversations-list messages. Reading is tolerant (almost
// every member has a default) and still understands peers that send each side's state as a single
// text. Plain values.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/json/field_table.h"
#include "protocol/core_enums/device_type.h"
#include "protocol/product_enums/conversation_enums.h"
#include "protocol/product_enums/intercom_state_enums.h"
#include "protocol/product_enums/sip_enums.h"
#include "protocol/product_records/intercom/abonent_info.h"
#include "protocol/product_records/intercom/intercom_state_info.h"
#include "protocol/product_records/intercom/slot_records.h"
#include "protocol/product_records/sip_status.h"

namespace QuorvelCommon {

// The SIP line of a conversation.
struct SipAbonentInfo : JSON::TableRecord<SipAbonentInfo> {
  std::wstring DeviceId;
  std::wstring AbonentId;
  std::wstring Title;
  ESipAbonentState Status = ESipAbonentState::Disabled;

  bool operator==(const SipAbonentInfo&) const = default;
  static const JSON::FieldTable<SipAbonentInfo>& Fields();
};

// One participant of a group conversation. Reading needs "IcomState": without it the JSON
// library's error is thrown.
struct GroupParticipantInfo : JSON::TableRecord<GroupParticipantInfo> {
  std::wstring Id;
  std::wstring DisplayName;
  ::DeviceType DeviceType = ::DeviceType::None;
  bool Enabled = false;
  ENetworkState NetworkState = ENetworkState::NetDisconnected;
  IntercomStateInfo IcomState;
  float InGain = 0.0f;
  float OutGain = 0.0f;
  bool HasSignal = false;

  bool operator==(const GroupParticipantInfo&) const = default;
  static const JSON::FieldTable<GroupParticipantInfo>& Fields();
};

// The special abilities of a connection, one set per side (index 0 and 1).
using SpecialAbilitySets = std::array<std::set<EConnectionSpecialAbility>, 2>;
// Group participants by their key, ordered; the first of a key read is kept.
using GroupParticipantMap = std::map<std::wstring, GroupParticipantInfo>;

struct ConversationInfo {
  std::wstring ConnectionId;
  AbonentInfo PartnerInfo;
  // Written also as "SelfState" and "PartnerState", the names of their connect states; a peer
  // that sends only those is read through the rules of the intercom state record.
  IntercomStateInfo SelfIntercomState;
  IntercomStateInfo PartnerIntercomState;
  ENetworkState PartnerStatus = ENetworkState::NetDisconnected;
  bool PartnerEnabled = false;
  std::optional<SlotAssignment> PageSlot;
  float InGain = 1.0f;
  float OutGain = 1.0f;
  ECallState SelfCallState = ECallState::Initial;
  // Written as "SelfSpecialAbilities" and read from "SpecialAbilities", so they do not survive
  // a round trip through this record alone.
  SpecialAbilitySets SpecialAbilities;
  std::vector<SipNumberInfo> SipNumbers;
  std::optional<SipAbonentInfo> SipAbonent;
  std::optional<EOnAirState> TelHybridState;
  bool PartnerAutoMuteState = false;
  std::optional<EIncomingConnectionIndication> IncomingConnectionIndication;
  bool DoShowCallStateIndicator = true;  // always written as true
  EGroupVisualRepresentationType GroupVisualRepresentationType = EGroupVisualRepresentationType::None;
  std::optional<SipCalledNumberInfo> LastCalledNumber;
  bool CanEnterExtensionNumber = false;
  bool DoShowLastActiveAbonentInGroup = false;
  bool IsDynamicConnection = false;
  bool ConnectionAutoMuteEnabled = false;
  bool SelfAutoMuteState = false;
  bool IsSelfIgnoringConnection = false;
  bool IsPartnerIgnoringConnection = false;
  std::wstring DynamicConnectionCreatorId;
  bool MissedCallIndicationEnabled = true;
  bool IncomingCallIndicationEnabled = true;
  bool ActiveConnectionIndicationEnabled = true;
  bool PartnerSignalDependentStateIndication = false;
  std::optional<GroupParticipantMap> GroupParticipantsInfos;

  bool operator==(const ConversationInfo&) const = default;

  // Empties `json` first.
  void ToJson(JSON::Value& json) const;
  // False when the page slot cannot be read (a Slot without its slot numbers): the members after
  // it are then not read. Throws the JSON library's error for a non-object, a "PartnerInfo" that
  // is not an object, a "GroupParticipantsInfos" that is not an array of objects and a
  // participant without "IcomState". Members that are absent keep or take their defaults as the
  // table says.
  bool FromJson(const JSON::Value& json);

  // The members read before the page slot, whose failure stops the reading, and the rest.
  static const JSON::FieldTable<ConversationInfo>& LeadingFields();
  static const JSON::FieldTable<ConversationInfo>& Fields();
};

}  // namespace QuorvelCommon
