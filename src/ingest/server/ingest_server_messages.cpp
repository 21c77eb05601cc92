// What the controller does with the servers' messages: "server_mode" and "connect" name the
// active server, "connect" and "setup" carry the RTP set-up, "get_metrics" asks for the metrics.

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/server/ingest_server_message_controller.h"
#include "ingest/server/server_link_events.h"
#include "ingest/server/server_value_bounds.h"
#include "ingest/server/setup_state_update.h"
#include "links/json_msg/common_msgs.h"
#include "links/redundancy_enums.h"
#include "protocol/messages/core_login_msg.h"
#include "protocol/messages/core_setup_msg.h"
#include "protocol/messages/core_state_msgs.h"

namespace QorIngest {

namespace {

using Network::Quorvel::Core::JsonMsgBasicConnect;
using Network::Quorvel::Core::JsonMsgBasicSetup;
using Network::Quorvel::Core::JsonMsgServerMode;

constexpr const wchar_t* kConnectReason = L"connect.msg.handling ";  // the blank belongs to the text
// The messages one event handles; more wait for the event posted again.
constexpr size_t kMessagesPerEvent = 64;

}  // namespace

void IngestServerMessageController::OnServerMessages(uint32_t server) {
  if (_links == nullptr || server >= kServerCount) return;
  // Taken before popping: a message that arrives after the last pop posts the event anew.
  _relay.TakeArrivals(server);
  for (size_t handled = 0; handled < kMessagesPerEvent; ++handled) {
    const Network::JsonMsgPtr message = _links->PopIncoming(static_cast<Redundancy::RedundancyRole>(server));
    if (message == nullptr) return;
    OnServerMessage(server, *message);
  }
  _relay.PostArrivals(server);
}

void IngestServerMessageController::OnServerMessage(uint32_t server, const Network::JsonMsg& message) {
  const std::wstring& type = message.GetType();
  const bool logged = IsVerbose() && _log->GetLoggingLevel() >= 4;
  if (logged) {
    Log(4, FormatWString(L"<-- recv msg \"%ls\" from server %ls (%ls): %ls", type.c_str(), Letter(server),
                         RoleText(server), message.ToLogText().c_str()));
  }

  if (type == JsonMsgServerMode::kType) {
    if (const auto* mode = dynamic_cast<const JsonMsgServerMode*>(&message)) OnServerMode(*mode);
    return;
  }
  if (type == JsonMsgBasicConnect::kType) {
    const auto* connect = dynamic_cast<const JsonMsgBasicConnect*>(&message);
    if (connect == nullptr) return;
    const IngestStateInfo current = _state != nullptr ? _state->GetRecord() : IngestStateInfo{};
    if (Refused(type, server, CheckConnectValues(*connect, current, StreamChannels()))) return;
    if (_state == nullptr || static_cast<uint32_t>(_state->ActiveServer) != server) {
      _SetNewState(server, L"connect.msg.srvr.stby");
    }
    HandleConnect(*connect);
    return;
  }
  if (_state != nullptr && static_cast<uint32_t>(_state->ActiveServer) == server) {
    if (type == JsonMsgBasicSetup::kType) {
      const auto* setup = dynamic_cast<const JsonMsgBasicSetup*>(&message);
      if (setup == nullptr) return;
      const IngestStateInfo& current = _state->GetRecord();
      const uint32_t rate = current.RtpFormat.GetSampleFreq();
      if (!Refused(type, server, CheckSetupValues(*setup, current, rate, StreamChannels()))) HandleSetup(*setup);
    } else if (type == Network::JsonMsgGetMetrics::kType) {
      HandleGetMetrics(server);
    }
    return;
  }
  if (logged) {
    Log(4, FormatWString(L"-!!- msg \"%ls\" from server %ls (%ls): ignored (handling for active only)", type.c_str(),
                         Letter(server), L"standby"));
  }
}

bool IngestServerMessageController::Refused(const std::wstring& type, uint32_t server,
                                            const std::optional<ServerValueRefusal>& refusal) const {
  if (!refusal) return false;
  // The message changes nothing; the links stay up.
  uint64_t leftOut = 0;
  if (RepeatLimiter& line = RefusalsLine(type); line.Admit(leftOut)) {
    line.Write(_log, 0,
               _prefix + FormatWString(L"%ls from server %ls: %ls %ls %ls: refused", type.c_str(), Letter(server),
                                       refusal->key.c_str(), refusal->value.c_str(), refusal->reason.c_str()),
               leftOut);
  }
  return true;
}

RepeatLimiter& IngestServerMessageController::RefusalsLine(const std::wstring& type) const {
  if (type == JsonMsgBasicConnect::kType) return _refusalsLines[0];
  if (type == JsonMsgBasicSetup::kType) return _refusalsLines[1];
  return _refusalsLines[2];
}

uint64_t IngestServerMessageController::GetRefusedMessages() const {
  uint64_t refused = 0;
  for (const RepeatLimiter& line : _refusalsLines) refused += line.Total();
  return refused;
}

uint32_t IngestServerMessageController::StreamChannels() const {
  const std::shared_ptr<const IngestConfigValue> config = _brain->ReadIngestConfig();
  return config != nullptr ? config->NumRtpChannels : 1;
}

void IngestServerMessageController::_SetNewState(uint32_t server, const wchar_t* reason) {
  StateValuePtr next = CloneStateValue();
  if (next != nullptr) next->ActiveServer = static_cast<Redundancy::ServerId>(server);
  StoreState(std::move(next), reason);
}

void IngestServerMessageController::OnServerMode(const JsonMsgServerMode& message) {
  if (_state == nullptr) {
    // The links are set up anew from the connection info as it is stored now.
    DisableLinks();
    ResetConnectionInfo();
    ConfigureLinks();
    return;
  }
  // Mode 2 names the active server; any other mode names the standby one.
  const uint32_t active =
      message.Mode == 2 ? message.RedundancyRole : (message.RedundancyRole == 0 ? 1u : 0u);
  if (active >= kServerCount) {
    uint64_t leftOut = 0;
    if (RepeatLimiter& line = RefusalsLine(JsonMsgServerMode::kType); line.Admit(leftOut)) {
      line.Write(_log, 0,
                 _prefix + FormatWString(L"server_mode: RedundancyRole %u names no server: refused",
                                         message.RedundancyRole),
                 leftOut);
    }
    return;
  }
  if (active != static_cast<uint32_t>(_state->ActiveServer)) _SetNewState(active, L"server.modechange.msg");
}

void IngestServerMessageController::HandleConnect(const JsonMsgBasicConnect& message) {
  if (_state == nullptr) return;
  // Only while a server is connected is there an RTP destination to set.
  const RtpPeerInfo* peer = _state->GetActiveRtpPeer();
  if (peer == nullptr) return;
  const uint32_t role = message.RedundRole;
  const auto port = static_cast<uint16_t>(message.RtpPort);
  if (_state->RtpFormat.GetSampleFreq() == message.SamplingRate &&
      static_cast<uint32_t>(_state->ActiveServer) == role && peer->PeerRtpPort == port) {
    return;  // a repeated connect: its set-up keys are not applied either
  }

  StateValuePtr next = CloneStateValue();
  if (next == nullptr) return;
  next->ActiveServer = static_cast<Redundancy::ServerId>(role);
  next->RtpFormat.SetSampleFreq(message.SamplingRate);
  const IngestConnectionInfo empty;
  const IngestConnectionInfo& info = _connectionInfo != nullptr ? _connectionInfo->GetRecord() : empty;
  RtpPeerInfo& activePeer = role != 0 ? next->RtpB : next->RtpA;
  activePeer.PeerRtpPort = port;
  activePeer.PeerRtpIpAddr0 = role != 0 ? info.ServerIpAddrB1 : info.ServerIpAddrA1;
  activePeer.PeerRtpIpAddr1 = role != 0 ? info.ServerIpAddrB2 : info.ServerIpAddrA2;
  StoreState(std::move(next), kConnectReason);
  HandleSetup(message);
}

void IngestServerMessageController::HandleSetup(const JsonMsgBasicSetup& message) {
  if (_state == nullptr) return;
  const std::shared_ptr<const IngestConfigValue> config = _brain->ReadIngestConfig();
  if (config == nullptr) return;
  StateValuePtr next = CloneStateValue();
  if (next == nullptr) return;
  const bool changed = ApplySetupToState(*next, message, config->NumRtpChannels);
  if (changed) StoreState(std::move(next), kConnectReason);
}

// An answer of the active server's request: while one waits on a link (its peer does not read),
// the request is served by it, and the metrics are not collected again.
void IngestServerMessageController::HandleGetMetrics(uint32_t server) {
  if (_links == nullptr) return;
  _links->SendAnswer(
      Network::JsonMsgMetrics::kType,
      [this, server]() -> Network::JsonMsgPtr {
        Network::JsonMsgPtr message = MakeMetrics(_brain->GetMetricsRegistry().Collect());
        LogSend(server, *message);
        return message;
      },
      static_cast<Redundancy::RedundancyRole>(server));
}

}  // namespace QorIngest
