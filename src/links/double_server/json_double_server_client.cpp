/*
 * Runs one two-link client for each server of the pair and forwards every owner call to the client
 * of the server it names. Both clients are made at construction and stay; what changes is the on
 * flag, which `GetServerClient` checks before it hands a client out. Settings come first through
 * `SetupConnections`, and `ControlLinkToServer` then starts a server's links from them. Events
 * travel the other way, from a client through `OnChannelEvent` to the owner's callback, without a
 * look at the on flag.
 */
#include "links/double_server/json_double_server_client.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"

namespace Redundancy {
namespace {

// Read once, at construction, so a later change of the log's switches does not reach a living
// client. Either the class-wide switch or the one that ends in this client's name turns verbose
// logging on; without a log it stays off.
bool VerboseSwitch(const std::shared_ptr<IDebugLog>& log, const std::wstring& name) {
  return log && (log->IsLogEnabled(L"JsonDoubleServerClient") || log->IsLogEnabled(L"JsonDoubleServerClient-" + name));
}

// The result indexes two-element arrays, so A must be 0 and B 1, and a role from outside has to
// pass `IsServer` first.
int Index(RedundancyRole server) { return static_cast<int>(server); }

}  // namespace

std::shared_ptr<IJsonDoubleServerClient> IJsonDoubleServerClient::Create(Network::INetManager& loop,
                                                                         const JsonDoubleServerClientParams& params) {
  return std::make_shared<JsonDoubleServerClient>(loop, params);
}

// The order of the members matters: the log prefix and the verbose switch are built from `_name`
// and `_log`, which the class declares before them.
JsonDoubleServerClient::JsonDoubleServerClient(Network::INetManager& loop, const JsonDoubleServerClientParams& params)
    : _dataMutex(L"JsonDoubleServerClient-" + params.Name + L"-Data-mutex"),
      _name(params.Name),
      _log(GetEnvironmentDebugLog()),
      _logPrefix(L"JsonDoubleServerClient: " + _name + L": "),
      _verbose(VerboseSwitch(_log, _name)),
      _callback(params.LinkEventCallback),
      _pipeManager(params.PipeManager) {
  TimedLockGuard data(_dataMutex, L"construction");
  for (RedundancyRole server : {RedundancyRole::A, RedundancyRole::B}) {
    Network::JsonDoubleTcpClientParams client;
    client.Name = _name + L".srvr." + std::wstring(ServerToText(server));
    client.ReceiveTimeoutMs = params.ReceiveTimeoutMs;
    client.SendTimeoutMs = params.SendTimeoutMs;
    client.MessageFactory = params.MessageFactory;
    // The callback holds a plain `this`, which is why the destructor must release the clients
    // while the members that `OnChannelEvent` uses still exist.
    client.ChannelCallback = [this, server](Network::JsonMsgChanEvent event) { OnChannelEvent(server, event); };
    client.PipeManager = _pipeManager;
    client.CoalescedRequests = params.CoalescedRequests;
    client.StateMessages = params.StateMessages;
    _clients[Index(server)] = Network::IJsonDoubleTcpClient::Create(loop, client);
    _eventSources[Index(server)] = _clients[Index(server)].get();
  }
  LogWrite(_log, 1, _logPrefix + L"Created");
}

JsonDoubleServerClient::~JsonDoubleServerClient() {
  {
    // The lock ends with this block, so the waits for running callbacks further down happen
    // without it.
    TimedLockGuard data(_dataMutex, L"destruction");
    Verbose(L"CleanupConnections");
    SwitchBothOff();
  }
  LogWrite(_log, 1, _logPrefix + L"Destroyed");
  // Each client waits for its callbacks in flight, which use this object, before it goes.
  _clients[0].reset();
  // Left to member destruction, the clients would go too late: `_callback`, `_eventSources` and
  // `_on` are declared after `_clients` and so are destroyed before it, while a last callback may
  // still read them.
  _clients[1].reset();
}

ErrInfo JsonDoubleServerClient::SetupConnections(ErrInfo& error, const JsonDoubleServerLinkConfig& settings) {
  error = ERR_INFO("Redundancy::JsonDoubleServerClient::SetupConnections");
  TimedLockGuard data(_dataMutex, L"SetupConnections");
  // `CleanupConnections` takes the Data lock that is already held here, so this relies on a mutex
  // that its holder may lock again.
  if (_configured) CleanupConnections();
  _settings = settings;
  _configured = true;
  Verbose(L"SetupConnections");
  return error;
}

bool JsonDoubleServerClient::ControlLinkToServer(RedundancyRole server, bool on) {
  TimedLockGuard data(_dataMutex, L"ControlLinkToServer");
  if (!IsServer(server)) return false;
  const int index = Index(server);
  const std::shared_ptr<Network::IJsonDoubleTcpClient>& client = _clients[index];
  if (!client || _on[index] == on) return false;
  const std::wstring letter(ServerToText(server));
  if (on) {
    ErrInfo error = ERR_INFO("Redundancy::JsonDoubleServerClient::ControlLinkToServer");
    if (client->SetupConnections(error, server == RedundancyRole::A ? _settings.A : _settings.B).IsOk()) {
      // Set only after the set-up succeeded. An event that arrives during it reaches the owner,
      // but `Send` to this server still returns false then.
      _on[index] = true;
      Verbose(L"ControlLinkToServer: Setup connection " + letter + L"-server successful");
    } else {
      LogWrite(_log, 0,
               _logPrefix + L"ControlLinkToServer: Setup connection " + letter + L"-server failure: " +
                   error.GetShortText());
    }
  } else {
    client->CleanupConnections();
    // Cleared after the clean-up, so a callback that runs during it can still pop this server's
    // messages.
    _on[index] = false;
    Verbose(L"ControlLinkToServer: Cleanup connection " + letter + L"-server");
  }
  // False here only when the switch-on failed; the other refusals have returned above.
  return _on[index] == on;
}

// For a server that is off the time-outs are dropped, not kept for its next switch-on.
void JsonDoubleServerClient::SetTimeouts(RedundancyRole server, const Network::JsonTcpTimeouts& timeouts) {
  if (auto client = GetServerClient(server)) client->SetTimeouts(timeouts);
}

Network::JsonTcpTimeouts JsonDoubleServerClient::GetTimeouts(RedundancyRole server) {
  auto client = GetServerClient(server);
  return client ? client->GetTimeouts() : Network::JsonTcpTimeouts{};
}

// Goes past the on flag straight to the client, so the choice can be made before the server is
// switched on.
void JsonDoubleServerClient::SetBinaryEnabled(RedundancyRole server, bool send, bool receive) {
  if (IsServer(server) && _clients[Index(server)]) _clients[Index(server)]->SetBinaryEnabled(send, receive);
}

void JsonDoubleServerClient::CleanupConnections() {
  TimedLockGuard data(_dataMutex, L"CleanupConnections");
  Verbose(L"CleanupConnections");
  SwitchBothOff();
}

bool JsonDoubleServerClient::Send(const Network::JsonMsgPtr& message, RedundancyRole server) {
  auto client = GetServerClient(server);
  return client && client->SendMessage(message);
}

bool JsonDoubleServerClient::SendAnswer(const std::wstring& type, const Network::IJsonTcpConnect::AnswerMaker& make,
                                        RedundancyRole server) {
  auto client = GetServerClient(server);
  return client && client->SendAnswer(type, make);
}

Network::JsonMsgPtr JsonDoubleServerClient::PopIncoming(RedundancyRole server) {
  auto client = GetServerClient(server);
  return client ? client->PopIncoming() : nullptr;
}

bool JsonDoubleServerClient::IsConnected(uint32_t mask) {
  // Splits the mask into two bits for each server. Mask 6 (binary 0110) gives 2 for A, which is
  // link A1, and 1 for B, which is link B0; both must then be up.
  const uint32_t masks[2] = {mask & 3u, (mask >> 2) & 3u};
  if (masks[0] == 0 && masks[1] == 0) return false;
  for (int index = 0; index < 2; ++index) {
    // A server the mask leaves out does not count against the answer.
    if (masks[index] != 0 && !(_on[index] && _clients[index]->IsConnected(masks[index]))) return false;
  }
  return true;
}

uint32_t JsonDoubleServerClient::GetLinkStates() {
  const uint32_t a = _on[0] ? _clients[0]->GetLinkStates() : 0;
  const uint32_t b = _on[1] ? _clients[1]->GetLinkStates() : 0;
  // B's two bits move above A's: with A at 3 and B at 2 the result is 2 * 4 | 3 = 11, so A0, A1
  // and B1 are up.
  return b * 4 | a;
}

bool JsonDoubleServerClient::IsServer(RedundancyRole server) {
  return server == RedundancyRole::A || server == RedundancyRole::B;
}

// Takes no lock. The returned shared pointer keeps the client alive for the caller's whole call,
// even if the server is switched off meanwhile.
std::shared_ptr<Network::IJsonDoubleTcpClient> JsonDoubleServerClient::GetServerClient(RedundancyRole server) {
  if (!IsServer(server)) return nullptr;
  return _on[Index(server)] ? _clients[Index(server)] : nullptr;
}

void JsonDoubleServerClient::OnChannelEvent(RedundancyRole server, Network::JsonMsgChanEvent event) {
  Network::IJsonDoubleTcpClient* client = _eventSources[Index(server)];
  if (!_callback || !client) return;
  // Read before the callback, so that a change during it shows as a difference in the loop below.
  // If 1 was reported and the second link came up meanwhile, the loop reads 3, reports it and ends
  // once a reading repeats.
  uint32_t states = client->GetLinkStates();
  _callback(server, event, states);
  if (event != Network::JsonMsgChanEvent::ConnectionState) return;
  // A link's timer thread and the socket loop each report their own change, and one thread's
  // reading may reach the owner after the other's later one. A report whose states have moved on
  // since it read them reports again, so that the owner's last report holds the latest states.
  for (uint32_t now = client->GetLinkStates(); now != states; now = client->GetLinkStates()) {
    states = now;
    _callback(server, event, states);
  }
}

// Data lock held.
void JsonDoubleServerClient::SwitchBothOff() {
  // Both flags fall before either client is cleaned up, the reverse of a single switch-off:
  // callbacks during this clean-up find both servers off, so `Send` gives false and `PopIncoming`
  // null.
  _on[0] = false;
  _on[1] = false;
  for (auto& client : _clients) {
    if (client) client->CleanupConnections();
  }
}

void JsonDoubleServerClient::Verbose(const std::wstring& text) const {
  if (_verbose) LogWrite(_log, 4, _logPrefix + text);
}

}  // namespace Redundancy
