// The controller's links, link states, state record and the messages it sends on its own
// ("login", "connections_state", "metrics"). The handling of the servers' messages is in
// ingest_server_messages.cpp.

#include "ingest/server/ingest_server_message_controller.h"

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/host/guid.h"
#include "foundation/text/format.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/server/ingest_login.h"
#include "ingest/server/server_link_events.h"
#include "ingest/server/server_state_messages.h"
#include "links/json_msg/common_msgs.h"
#include "links/redundancy_enums.h"
#include "protocol/messages/core_state_msgs.h"
#include "protocol/messages/msg_factories.h"
#include "protocol/core_records/tcp_audio_pipe_ids.h"
#include "storage/operation_info.h"
#include "storage/typed_value.h"

namespace QorIngest {

namespace {

// The type ids are constant-initialised views, so they already hold their text when these strings
// are built during start-up, whatever the order of the source files.
const std::wstring kConnectionInfoKey(IngestConnectionInfoTypeId);
const std::wstring kPublishedStateKey(IngestStateInfoTypeId);
constexpr const wchar_t* kLogStream = L"IngestServerMessageController";
constexpr const wchar_t* kStoreOperation = L"DesktopServerMessageController::_SetNewState";
constexpr const wchar_t* kPipeBase = L"IngestTcpAudio";
constexpr uint64_t kInMsgTimeoutMs = 10000;
constexpr uint64_t kOutMsgTimeoutMs = 1000;
constexpr uint32_t kDefaultSampleRate = 48000;

std::wstring StateName(ConnectionState state) { return std::wstring(ConnectionStateToName(state)); }

// A link that is not connected is NotConfigured without a server address, else Disconnected.
ConnectionState LinkState(bool connected, const std::wstring& serverAddress) {
  if (connected) return ConnectionState::Connected;
  return serverAddress.empty() ? ConnectionState::NotConfigured : ConnectionState::Disconnected;
}

// True only for the step into Connected; a link that was up and stays up does not count.
bool CameUp(ConnectionState before, ConnectionState after) {
  return before != ConnectionState::Connected && after == ConnectionState::Connected;
}

// Looks at the single links as well as the server's summary. With A0 already up, A1 coming up
// leaves A at Connected, and only the test on A1 notices it.
bool ServerCameUp(const IngestStateInfo& before, const IngestStateInfo& after, uint32_t server) {
  if (server == 0) {
    return CameUp(before.ConnectionStateA, after.ConnectionStateA) ||
           CameUp(before.ConnectionStateA0, after.ConnectionStateA0) ||
           CameUp(before.ConnectionStateA1, after.ConnectionStateA1);
  }
  return CameUp(before.ConnectionStateB, after.ConnectionStateB) ||
         CameUp(before.ConnectionStateB0, after.ConnectionStateB0) ||
         CameUp(before.ConnectionStateB1, after.ConnectionStateB1);
}

// Holds references into a connection record, so it must not outlive that record.
struct ServerAddresses {
  const std::wstring& first;
  const std::wstring& second;
  uint16_t port;
  bool secure;
};

// Server 0 is A and any other number is B; a number that comes from outside has to be
// range-checked first, as ComputeLinkState does.
ServerAddresses AddressesOf(const IngestConnectionInfo& info, uint32_t server) {
  if (server == 0) return {info.ServerIpAddrA1, info.ServerIpAddrA2, info.ServerTcpPortA, info.ServerSecureTcpA};
  return {info.ServerIpAddrB1, info.ServerIpAddrB2, info.ServerTcpPortB, info.ServerSecureTcpB};
}

// A server is on when one of its addresses is set.
bool IsServerOn(const IngestConnectionInfo& info, uint32_t server) {
  const ServerAddresses addresses = AddressesOf(info, server);
  return !addresses.first.empty() || !addresses.second.empty();
}

Network::JsonDoubleLinkConfig MakeServerLinkConfig(const IngestConnectionInfo& info, uint32_t server) {
  // Both links of a server get the same pair of pipe ids, while the two servers get different
  // ones. The ingest's first address is paired with the server's first and the second with the
  // second; port and TLS setting are shared.
  const std::wstring recvPipe = Quorvel::Core::MakeTcpAudioRecvPipeId(kPipeBase, static_cast<int>(server));
  const std::wstring sendPipe = Quorvel::Core::MakeTcpAudioSendPipeId(kPipeBase, static_cast<int>(server));
  const ServerAddresses addresses = AddressesOf(info, server);
  return {{info.SelfIpAddr1, addresses.first, addresses.port, addresses.secure, recvPipe, sendPipe},
          {info.SelfIpAddr2, addresses.second, addresses.port, addresses.secure, recvPipe, sendPipe}};
}

// Relies on the roles being numbered like the server indexes, A as 0 and B as 1.
Redundancy::RedundancyRole Role(uint32_t server) { return static_cast<Redundancy::RedundancyRole>(server); }

}  // namespace

// The links do not call the controller's handlers directly: the relay passes events to the brain,
// and the subscriptions below bring the connection and message events back here. The verbose flag
// is taken from the log once, at construction, and is true only with a log present; since its
// initialiser reads _log, that member must be declared before it.
IngestServerMessageController::IngestServerMessageController(IngestBrain* brain, Network::INetManager* netManager,
                                                             ServerLinksFactory links)
    : Core::Controller<IngestBrain, ControllerId>(brain, ControllerId::ServerMessage),
      _log(brain->GetDebugLog()),
      _prefix(L"IngestServerMessageController: "),
      _verbose(_log != nullptr && _log->IsLogEnabled(kLogStream)),
      _netManager(netManager),
      _linksFactory(std::move(links)),
      _relay([brain](const Sync::EventPtr& event) { brain->Send(event); }) {
  Log(1, L"Created");
  // The cast in each handler rests on the subscription's id, which fixes the type of the event
  // delivered.
  brain->Subscribe(Sync::DoubleServerTcpConnChangedEvent::kId, [this](const Sync::Event& event) {
    OnLinkStateChanged(static_cast<const Sync::DoubleServerTcpConnChangedEvent&>(event).data);
  });
  brain->Subscribe(Sync::DoubleServerTcpMessageEvent::kId, [this](const Sync::Event& event) {
    OnServerMessages(static_cast<const Sync::DoubleServerTcpMessageEvent&>(event).data.server);
  });
}

// Repeats the clean-up for a controller that is destroyed without Cleanup having been called;
// after a Cleanup the links are gone and DropLinks returns at once.
IngestServerMessageController::~IngestServerMessageController() {
  Core::Controller<IngestBrain, ControllerId>::Cleanup();
  DropLinks();
  Log(1, L"Destroyed");
}

void IngestServerMessageController::Log(int level, const std::wstring& text) const {
  if (_log != nullptr) _log->Write(_prefix + text, level);
}

// --- lifecycle ---

void IngestServerMessageController::Setup() {
  Log(1, L"Setup");
  // The order matters. Loading the connection info rewrites the state and configures the links, so
  // both must exist by then. The subscription comes last, so that defaults stored during this
  // first load do not come back as a change.
  InitStateData();
  CreateLinks();
  LoadConnectionInfo();
  _subscriptions.push_back(_brain->GetKeyStorage()->Subscribe(
      kConnectionInfoKey, [this](const std::vector<Storage::NotifyStruct>& changes) {
        for (const Storage::NotifyStruct& change : changes) {
          // One batch may name the key more than once; a repeated load finds an equal record and
          // leaves the links alone.
          if (change.key == kConnectionInfoKey) LoadConnectionInfo();
        }
      }));
}

void IngestServerMessageController::Cleanup() {
  Log(1, L"Cleanup");
  // A change stored after this must not reach the controller, which the brain deletes later.
  Core::Controller<IngestBrain, ControllerId>::Cleanup();
  DropLinks();
}

// Both servers off and the connections cleaned up while the client is still whole; then no
// callback reaches it any more, and it goes.
void IngestServerMessageController::DropLinks() {
  if (_links == nullptr) return;
  if (IsVerbose()) Log(1, L"Destroy ingest TCP links");
  _links->ControlLinkToServer(Redundancy::RedundancyRole::A, false);
  _links->ControlLinkToServer(Redundancy::RedundancyRole::B, false);
  _links->CleanupConnections();
  _relay.Detach();
  _links.reset();
}

// --- links and connection info ---

void IngestServerMessageController::CreateLinks() {
  Redundancy::JsonDoubleServerClientParams params;
  params.Name = L"Ingest";
  // The callback keeps the address of the relay member, so the links must be gone before the
  // controller is; the destructor sees to that through DropLinks.
  params.LinkEventCallback = [relay = &_relay](Redundancy::RedundancyRole server, Network::JsonMsgChanEvent event,
                                               uint32_t linkStates) { relay->OnLinkEvent(server, event, linkStates); };
  params.ReceiveTimeoutMs = kInMsgTimeoutMs;
  params.SendTimeoutMs = kOutMsgTimeoutMs;
  params.MessageFactory = &Network::Quorvel::JsonMsgFactory();
  // One metrics answer serves every request that came while it waited.
  params.CoalescedRequests = {Network::JsonMsgGetMetrics::kType};
  // What the servers say of the state is never lost to a flood.
  params.StateMessages = ServerStateMessages();
  // Without a configuration no links are made: _links stays null, ConfigureLinks then only logs,
  // and every send returns false.
  if (_brain->ReadIngestConfig() == nullptr) return;
  params.PipeManager = _brain->GetPacketPipeManager();
  if (IsVerbose()) {
    Log(1, FormatWString(L"Create ingest TCP links: in.msg.timeout = %u, out.msg.timeout = %u",
                         static_cast<unsigned>(kInMsgTimeoutMs), static_cast<unsigned>(kOutMsgTimeoutMs)));
  }
  if (!_linksFactory || _netManager == nullptr) return;
  _links = _linksFactory(*_netManager, params);
  // The relay is attached only once there are links to report; DropLinks detaches it before it
  // releases them.
  if (_links != nullptr) _relay.Attach();
}

void IngestServerMessageController::ResetConnectionInfo() {
  Storage::IKeyStorage& storage = *_brain->GetKeyStorage();
  // A stored record wins. The defaults are made and written back only when the storage yields
  // none.
  _connectionInfo = Storage::GetTypedValue<IngestConnectionInfoValue>(storage, kConnectionInfoKey);
  if (_connectionInfo != nullptr) return;
  Log(1, L"Reset and rewrite connection info");
  std::shared_ptr<IngestConnectionInfoValue> info = Storage::CreateTypedValue<IngestConnectionInfoValue>();
  // The connection info stays null here, which makes LoadConnectionInfo disable the links.
  if (info == nullptr) return;
  info->ResetToDefaults();
  // Set before the store below: the change notice leads back into LoadConnectionInfo, which then
  // finds an equal record and does not configure the links a second time.
  _connectionInfo = info;
  Storage::SetTypedValue<IngestConnectionInfoValue>(storage, kConnectionInfoKey, info, nullptr);
}

void IngestServerMessageController::LoadConnectionInfo() {
  // Holds on to the previous record, since the next call replaces the member and the two are
  // compared afterwards.
  const std::shared_ptr<const IngestConnectionInfoValue> old = _connectionInfo;
  ResetConnectionInfo();
  if (_connectionInfo == nullptr) {
    DisableLinks();
    return;
  }
  // An unchanged record must not go further, because the reset would mark links that are up as
  // down.
  if (old == nullptr || !(old->GetRecord() == _connectionInfo->GetRecord())) {
    // The reset comes before the links are configured, so that it cannot overwrite the state of a
    // link that has just come up.
    ResetConnectionState();
    ConfigureLinks();
  }
}

void IngestServerMessageController::ResetConnectionState() {
  if (_state == nullptr) InitStateData();
  if (_connectionInfo == nullptr) return;
  const IngestConnectionInfo& info = _connectionInfo->GetRecord();
  StateValuePtr next = CloneStateValue();
  if (next != nullptr) {
    // Every link starts as not connected. With the default set-up A0 and B0 become Disconnected,
    // and A1 and B1, which have no server address, NotConfigured.
    next->ConnectionStateA0 = LinkState(false, info.ServerIpAddrA1);
    next->ConnectionStateA1 = LinkState(false, info.ServerIpAddrA2);
    next->ConnectionStateB0 = LinkState(false, info.ServerIpAddrB1);
    next->ConnectionStateB1 = LinkState(false, info.ServerIpAddrB2);
  }
  // If no copy could be made, this passes null and StoreState drops the current state.
  StoreState(std::move(next), L"reset.conn.state.data");
}

void IngestServerMessageController::ConfigureLinks() {
  if (_connectionInfo == nullptr) return;
  const IngestConnectionInfo& info = _connectionInfo->GetRecord();
  const Redundancy::JsonDoubleServerLinkConfig config{MakeServerLinkConfig(info, 0), MakeServerLinkConfig(info, 1)};
  // One address is enough to switch a server on: with only its second address set, the server is
  // enabled although its first link has no target.
  const bool on[kServerCount] = {IsServerOn(info, 0), IsServerOn(info, 1)};

  if (IsVerbose() && _log->GetLoggingLevel() > 1) {
    for (uint32_t server = 0; server < kServerCount; ++server) {
      for (uint32_t link = 0; link < 2; ++link) {
        const Network::JsonDoubleLinkConfig& pair = server == 0 ? config.A : config.B;
        const Network::JsonLinkConfig& settings = link == 0 ? pair.Link0 : pair.Link1;
        _log->WriteAlways(FormatWString(L"%lsSetup ingest TCP link %ls%u: %ls; %ls -> %ls:%u", _prefix.c_str(),
                                        Letter(server), link, on[server] ? L"enabled" : L"disabled",
                                        settings.LocalAddress.c_str(), settings.ServerAddress.c_str(),
                                        static_cast<unsigned>(settings.TcpPort)));
      }
    }
  }
  // The login travels on these links, so a link without TLS is worth a line whatever the level.
  for (uint32_t server = 0; server < kServerCount; ++server) {
    const ServerAddresses addresses = AddressesOf(info, server);
    if (!on[server] || addresses.secure) continue;
    Log(0, FormatWString(L"WARNING: the control links to server %ls (%ls / %ls, port %u) run without TLS",
                         Letter(server), addresses.first.c_str(), addresses.second.c_str(),
                         static_cast<unsigned>(addresses.port)));
  }

  // Checked only after the logging above, so the settings and the TLS warning appear even when
  // there are no links to configure.
  if (_links == nullptr) return;
  ErrInfo error = ERR_INFO("QorIngest::IngestServerMessageController::ConfigureLinks");
  ErrInfo result = _links->SetupConnections(error, config);
  // A failed set-up is logged and does not stop the method; the servers are still switched on or
  // off below. Both error objects are marked as handled on success as well as on failure.
  if (!result.IsOk()) Log(0, L"SetupConnections failed: " + result.GetShortText());
  result.MarkHandled();
  error.MarkHandled();
  _links->ControlLinkToServer(Redundancy::RedundancyRole::A, on[0]);
  _links->ControlLinkToServer(Redundancy::RedundancyRole::B, on[1]);
}

// Unlike DropLinks this keeps the links object and the relay, so a valid connection record that
// arrives later can configure the same links again.
void IngestServerMessageController::DisableLinks() {
  if (IsVerbose()) Log(2, L"Disable ingest TCP links");
  if (_links != nullptr) {
    _links->ControlLinkToServer(Redundancy::RedundancyRole::A, false);
    _links->ControlLinkToServer(Redundancy::RedundancyRole::B, false);
  }
  if (IsVerbose()) Log(2, L"Cleanup ingest TCP links");
  if (_links != nullptr) _links->CleanupConnections();
}

// --- link states ---

IngestServerMessageController::StateValuePtr IngestServerMessageController::ComputeLinkState(
    uint32_t server, uint32_t linkStates) const {
  // Works on a copy and returns it without storing, so the caller can still compare it with the
  // current state. Null means an unknown server or that no copy could be made.
  if (server >= kServerCount) return nullptr;
  StateValuePtr next = CloneStateValue();
  if (next == nullptr) return nullptr;
  // Stands in when there is no connection info: with all addresses empty, a link that is down
  // becomes NotConfigured. It must stay in scope as long as the references taken from it below.
  const IngestConnectionInfo empty;
  const IngestConnectionInfo& info = _connectionInfo != nullptr ? _connectionInfo->GetRecord() : empty;
  const ServerAddresses addresses = AddressesOf(info, server);
  ConnectionState& link0 = server == 0 ? next->ConnectionStateA0 : next->ConnectionStateB0;
  ConnectionState& link1 = server == 0 ? next->ConnectionStateA1 : next->ConnectionStateB1;
  // Bit 0 of the mask is the first link and bit 1 the second. For server 0 with both addresses
  // set, a mask of 2 gives A0 Disconnected and A1 Connected, and the update below makes A and the
  // overall state Connected.
  link0 = LinkState((linkStates & 1u) != 0, addresses.first);
  link1 = LinkState((linkStates & 2u) != 0, addresses.second);
  next->UpdateServerStates();
  // Without a connected server there is no RTP destination.
  if (next->OverallConnState != ConnectionState::Connected) {
    // The three nullopts are needed because a default peer carries a port of 0, which counts as
    // present.
    next->RtpA = RtpPeerInfo{std::nullopt, std::nullopt, std::nullopt};
    next->RtpB = RtpPeerInfo{std::nullopt, std::nullopt, std::nullopt};
  }
  return next;
}

void IngestServerMessageController::OnLinkStateChanged(const Sync::DoubleServerTcpConnChangedEventData& event) {
  StateValuePtr next = ComputeLinkState(event.server, event.linkStates);
  if (next == nullptr) return;
  if (_state == nullptr) {
    StoreState(std::move(next), L"init.empty.state.data");
    return;
  }
  // Both comparisons must run before the store, which replaces _state with the new value.
  const bool upA = ServerCameUp(*_state, *next, 0);
  const bool upB = ServerCameUp(*_state, *next, 1);
  // The pointer is passed as a copy because the new state is still needed for the messages below.
  // Storing before sending means the login is built while the new state is already the current
  // one.
  const bool stored = StoreStateIfChanged(next, L"tcp.link.state.change");
  // A server logs in again with each link that comes up, also beside one that is up.
  if (upA) SendLogin(0);
  if (upB) SendLogin(1);
  if (stored) {
    // Both servers are told, whichever one changed, because the message carries the link states of
    // both.
    SendConnectState(0, *next);
    SendConnectState(1, *next);
  }
}

// --- the state record ---

IngestServerMessageController::StateValuePtr IngestServerMessageController::CloneStateValue() const {
  // The current value is shared with the storage and its listeners, so it is never changed in
  // place: each change is made on a copy and then stored. With no current state the copy is a
  // fresh record.
  if (_state == nullptr) return Storage::CreateTypedValue<IngestStateInfoValue>();
  return std::make_shared<IngestStateInfoValue>(_state->GetRecord());
}

void IngestServerMessageController::InitStateData() {
  StateValuePtr fresh = Storage::CreateTypedValue<IngestStateInfoValue>();
  if (fresh != nullptr) {
    // A new identity for each initialised state; SendLogin puts it into the login.
    fresh->guid = MakeGuidText();
    if (_brain->GetConfig() != nullptr) fresh->RtpFormat.SetSampleFreq(kDefaultSampleRate);
  }
  StoreState(std::move(fresh), L"initialize.state.data");
}

void IngestServerMessageController::StoreState(StateValuePtr state, const wchar_t* reason) {
  // Null only forgets the controller's own state; the value published in the storage stays as it
  // is.
  if (state == nullptr) {
    _state.reset();
    return;
  }
  // Set before publishing, so that a listener that calls back into the controller already meets
  // the new state.
  _state = state;
  LogState(reason);
  // The listeners, the audio controller's among them, see the value before this returns.
  Storage::SetTypedValue<IngestStateInfoValue>(*_brain->GetKeyStorage(), kPublishedStateKey, std::move(state),
                                               Storage::MakeSystemOperationInfo(kStoreOperation));
}

// The result tells whether the current state was replaced or dropped, and OnLinkStateChanged sends
// the connection states only then. Null counts as a change only if there was a state to drop.
bool IngestServerMessageController::StoreStateIfChanged(StateValuePtr state, const wchar_t* reason) {
  if (state == nullptr) {
    if (_state == nullptr) return false;
    _state.reset();
    return true;
  }
  // The comparison leaves out the sync parameters, so a state that differs only in them is neither
  // kept nor published by this method.
  if (_state != nullptr && _state->GetRecord() == state->GetRecord()) return false;
  StoreState(std::move(state), reason);
  return true;
}

void IngestServerMessageController::LogState(const wchar_t* reason) const {
  if (!IsVerbose() || _state == nullptr || _log->GetLoggingLevel() < 4) return;
  const IngestStateInfo& s = *_state;
  // For the log line only: an absent address is shown as empty text and an absent port as 0.
  auto address = [](const std::optional<std::wstring>& text) { return text.value_or(std::wstring()); };
  auto port = [](const RtpPeerInfo& peer) { return static_cast<unsigned>(peer.PeerRtpPort.value_or(0)); };
  // The arguments must match the format's placeholders in number, order and type. The pointers
  // taken from temporary strings stay valid until the whole call has ended.
  _log->WriteAlways(FormatWString(
      L"%ls%ls: State=%ls; ActServ=%ls; A=%ls(%ls,%ls); B=%ls(%ls,%ls); SR=%u; RTP.A={%ls:%u,%ls:%u}; "
      L"RTP.B={%ls:%u,%ls:%u}",
      _prefix.c_str(), reason, StateName(s.OverallConnState).c_str(),
      Letter(static_cast<uint32_t>(s.ActiveServer)), StateName(s.ConnectionStateA).c_str(),
      StateName(s.ConnectionStateA0).c_str(), StateName(s.ConnectionStateA1).c_str(),
      StateName(s.ConnectionStateB).c_str(), StateName(s.ConnectionStateB0).c_str(),
      StateName(s.ConnectionStateB1).c_str(), s.RtpFormat.GetSampleFreq(), address(s.RtpA.PeerRtpIpAddr0).c_str(),
      port(s.RtpA), address(s.RtpA.PeerRtpIpAddr1).c_str(), port(s.RtpA), address(s.RtpB.PeerRtpIpAddr0).c_str(),
      port(s.RtpB), address(s.RtpB.PeerRtpIpAddr1).c_str(), port(s.RtpB)));
}

// --- sending ---

// The texts of the server letters are static and end with a NUL.
const wchar_t* IngestServerMessageController::Letter(uint32_t server) {
  return Redundancy::ServerToText(static_cast<int32_t>(server)).data();
}

const wchar_t* IngestServerMessageController::RoleText(uint32_t server) const {
  if (_state == nullptr) return L"inactive";
  return static_cast<uint32_t>(_state->ActiveServer) == server ? L"active" : L"standby";
}

void IngestServerMessageController::LogSend(uint32_t server, const Network::JsonMsg& message) const {
  if (!IsVerbose() || _log->GetLoggingLevel() < 4) return;
  Log(4, FormatWString(L"--> send msg \"%ls\" to server %ls (%ls): %ls", message.GetType().c_str(), Letter(server),
                       RoleText(server), message.ToLogText().c_str()));
}

// False when there is no message or there are no links; otherwise the result is that of the links'
// own send.
bool IngestServerMessageController::SendToServer(uint32_t server, const Network::JsonMsgPtr& message) {
  if (message == nullptr) return false;
  if (_links == nullptr) {
    if (IsVerbose() && _log->GetLoggingLevel() >= 4) {
      Log(4, FormatWString(L"failed to send msg \"%ls\" from server %ls (%ls): %ls", message->GetType().c_str(),
                           Letter(server), RoleText(server), message->ToLogText().c_str()));
    }
    return false;
  }
  LogSend(server, *message);
  return _links->Send(message, Role(server));
}

void IngestServerMessageController::SendLogin(uint32_t server) {
  const std::shared_ptr<const IngestConfigValue> config = _brain->GetConfig();
  // The login needs the configuration's id and channel count, the state's guid and the connection
  // record; if one of the three is missing, none is sent and the caller is not told.
  if (config == nullptr || _state == nullptr || _connectionInfo == nullptr) return;
  IngestLoginData data{_state->guid, config->Id, _brain->GetUserAtHost(), config->NumRtpChannels,
                       _connectionInfo->GetRecord()};
  SendToServer(server, MakeIngestLogin(data));
}

bool IngestServerMessageController::SendConnectState(uint32_t server, const IngestStateInfo& state) {
  auto message = std::make_shared<Network::Quorvel::Core::JsonMsgConnectState>();
  // Only the four link states are sent; the summaries follow from them by the rule in
  // UpdateServerStates.
  message->A0 = state.ConnectionStateA0;
  message->A1 = state.ConnectionStateA1;
  message->B0 = state.ConnectionStateB0;
  message->B1 = state.ConnectionStateB1;
  return SendToServer(server, message);
}

Network::JsonMsgPtr IngestServerMessageController::MakeMetrics(std::vector<metrics::MetricFamily> families) {
  auto message = std::make_shared<Network::JsonMsgMetrics>();
  // The time is taken when the message is made, not when the families were collected.
  message->ClientTime = Network::JsonMsgMetrics::CurrentClientTime();
  message->Metrics = std::move(families);
  return message;
}

// A new message, not a reply; it goes to the active server whatever its links' states.
bool IngestServerMessageController::SendMetrics(std::vector<metrics::MetricFamily> families) {
  // Without a state the message goes to server A, which is also the active server of a new record.
  const uint32_t active = _state != nullptr ? static_cast<uint32_t>(_state->ActiveServer) : 0;
  return SendToServer(active, MakeMetrics(std::move(families)));
}

}  // namespace QorIngest
