/*
 * Keeps two TCP links open side by side and offers them as one JSON message channel: each message
 * is posted on both, and the copy that arrives second is filtered out before the queue. While the
 * client is set up, a link's deadline drives it: 0 means up, any other value is the time when
 * OnTick gives up the attempt or starts a new one. The Setup lock serialises set-up, tick and
 * clean-up and is taken before the State lock, which guards the links. Connections are closed and
 * posted to, and events raised, with the State lock released.
 */
#include "links/double_link/json_double_tcp_client.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/perf_counter.h"
#include "links/json_msg/json_msg.h"
#include "links/xchange/json_message_filter.h"
#include "links/xchange/json_message_xchange.h"
#include "net/name_lookup.h"

namespace Network {
namespace {

constexpr uint32_t kFilterWindowMs = 1000;
constexpr uint32_t kFilterIds = 10;
constexpr const wchar_t* kNoEngine = L"JSON TCP exchange engine was not created";

// Puts the client's name into the lock's name: "feed" and "Queue" give
// "JsonDoubleTcpClient-feed-Queue-mutex".
std::wstring MutexName(const std::wstring& name, const wchar_t* which) {
  return L"JsonDoubleTcpClient-" + name + L"-" + which + L"-mutex";
}

// On when logging is enabled for all of these clients or for this name alone. It is evaluated
// once, in the constructor.
bool VerboseSwitch(const std::shared_ptr<IDebugLog>& log, const std::wstring& name) {
  return log && (log->IsLogEnabled(L"JsonDoubleTcpClient") || log->IsLogEnabled(L"JsonDoubleTcpClient-" + name));
}

}  // namespace

std::shared_ptr<IJsonDoubleTcpClient> IJsonDoubleTcpClient::Create(INetManager& loop,
                                                                   const JsonDoubleTcpClientParams& params) {
  return std::make_shared<JsonDoubleTcpClient>(loop, params);
}

JsonDoubleTcpClient::JsonDoubleTcpClient(INetManager& loop, const JsonDoubleTcpClientParams& params)
    : _setupMutex(MutexName(params.Name, L"Setup")),
      _queueMutex(MutexName(params.Name, L"Queue")),
      _stateMutex(MutexName(params.Name, L"State")),
      _name(params.Name),
      _log(GetEnvironmentDebugLog()),
      _logPrefix(L"JsonDoubleTcpClient: " + _name + L": "),
      _verbose(VerboseSwitch(_log, _name)),
      _incoming(kMaxIncoming, params.CoalescedRequests, params.StateMessages),
      _filter(JsonMessageFilter::Create(kFilterWindowMs, kFilterIds)),
      _callback(params.ChannelCallback),
      _pipeManager(params.PipeManager),
      _tick([this] { OnTick(); }) {
  // These ids go to the engine as the peer id of each connection, and OnLinkConnected uses them to
  // find the link whose connect call has not returned yet.
  _links[0].id = _name + L".link.0";
  _links[1].id = _name + L".link.1";
  {
    TimedLockGuard setup(_setupMutex, L"construction");
    auto engine = std::make_shared<JsonMessageXchange>(_name, 0);
    JsonMessageXchangeInitParams init;
    init.MessageFactory = params.MessageFactory;
    // The handlers capture this client as a bare pointer, so the engine must not outlive it; the
    // destructor ends the engine explicitly.
    init.ConnectHandler = [this](const JsonTcpConnectPtr& connection, uint64_t) {
      OnLinkConnected(connection);
    };
    init.LoginHandler = [this](const JsonTcpConnectPtr&, const JsonMsgPtr&, uint64_t) {
      if (_verbose && _log) _log->WriteAlways(_logPrefix + L"invalid call to Login handler; must not be invoked");
      return std::wstring();
    };
    init.MessageHandler = [this](const JsonTcpConnectPtr&, const JsonMsgPtr& message) {
      OnLinkMessage(message);
    };
    init.DisconnectHandler = [this](const JsonTcpConnectPtr& connection, const std::wstring* error) {
      OnLinkDisconnected(connection, error);
    };
    init.ReceiveTimeoutMs = params.ReceiveTimeoutMs;
    init.SendTimeoutMs = params.SendTimeoutMs;
    ErrInfo error = ERR_INFO("Network::JsonDoubleTcpClient::JsonDoubleTcpClient");
    // The engine is kept only when its Init succeeds. Otherwise the client still exists, but
    // SetupConnections returns the kNoEngine error.
    if (engine->Init(error, loop, init).IsOk()) _engine = std::move(engine);
  }
  LogWrite(_log, 1, _logPrefix + L"Created");
}

JsonDoubleTcpClient::~JsonDoubleTcpClient() {
  // The order counts: the clean-up clears _setUp, so that a tick still running does not start
  // itself again, and the wait for the tick then happens without a lock that OnTick needs. The
  // engine goes last, once no tick can use it.
  CleanupConnections();
  _tick.StopAndWait();
  LogWrite(_log, 1, _logPrefix + L"Destroyed");
  // The engine's destruction waits for the notifications in flight, which use this client.
  _engine.reset();
}

// Replaces any earlier set-up with the given one. Only a missing engine is returned as an error;
// links that do not connect at once are retried on the tick, and the channel events tell when they
// come up.
ErrInfo JsonDoubleTcpClient::SetupConnections(ErrInfo& error, const JsonDoubleLinkConfig& config) {
  // Before the Setup lock, so that the clean-up's event, like every other, is raised without it.
  CleanupConnections();
  error = ERR_INFO("Network::JsonDoubleTcpClient::SetupConnections");
  int changes = 0;
  {
    TimedLockGuard setup(_setupMutex, L"SetupConnections");
    Verbose(_logPrefix + L"SetupConnections entered");
    if (!_engine) {
      error.SetText(kNoEngine);
      return error;
    }
    // Guarded by the Setup lock, which both callers of ConnectLink hold while it reads the
    // settings.
    _settings = config;
    {
      TimedLockGuard state(_stateMutex, L"SetupConnections");
      _setUp = true;
      // Down until their first attempts begin: the first link may come up before the second's
      // attempt has begun, and its event must not report the second as up.
      for (Link& link : _links) link.deadline = GetPerfCounter() + MillisecondsToPerfTicks(kTickMs);
    }
    ErrInfo results[2] = {ERR_INFO("Network::JsonDoubleTcpClient::SetupConnections"),
                          ERR_INFO("Network::JsonDoubleTcpClient::SetupConnections")};
    // Counts the links that came up inside their own connect call. Their events wait until the
    // Setup lock is released, so that the callback runs without it.
    for (int k = 0; k < 2; ++k) changes += ConnectLink(k, results[k]) ? 1 : 0;
    _tick.Start(kTickMs);
    if (results[0].IsOk() || results[1].IsOk()) {
      Verbose(_logPrefix + L"SetupConnections: successful");
    } else {
      Verbose(FormatWString(L"%lsSetupConnections: not connected yet; keep trying (Link0: %ls)(Link1: %ls)",
                            _logPrefix.c_str(), results[0].GetShortText().c_str(),
                            results[1].GetShortText().c_str()));
    }
    // The links retry on the tick; their errors have been reported.
    results[0].MarkHandled();
    results[1].MarkHandled();
  }
  // A link that came up during its connect call.
  for (int k = 0; k < changes; ++k) Notify(JsonMsgChanEvent::ConnectionState);
  return error;
}

// Makes one attempt for link k, with the Setup lock held by the caller. True only when the link
// came up before the connect call returned; the caller must then raise the event. In the usual
// case it returns false and OnLinkConnected reports the link later.
bool JsonDoubleTcpClient::ConnectLink(int k, ErrInfo& result) {
  Link& link = _links[k];
  const JsonLinkConfig& settings = k == 0 ? _settings.Link0 : _settings.Link1;
  std::shared_ptr<NameLookup> server;
  std::shared_ptr<NameLookup> local;
  {
    TimedLockGuard state(_stateMutex, L"ConnectLink");
    // Every attempt looks the names up afresh, off this thread (the process timer thread runs
    // the retries); until both are done the link waits for the next tick. Dotted addresses are
    // done at once.
    if (!link.server) {
      // The mask only fits the port to the lookup. A port of 65616 would become 80 here, but
      // ConLinkImpl refuses it before it connects.
      link.server = NameLookup::Start(settings.ServerAddress, static_cast<int>(settings.TcpPort & 0xFFFF));
      link.local = settings.LocalAddress.empty() ? nullptr : NameLookup::Start(settings.LocalAddress, 0);
    }
    if (!link.server->Done() || (link.local && !link.local->Done())) {
      // With connecting false, the next due tick calls ConnectLink again instead of counting this
      // as an attempt that ran out of time.
      link.deadline = GetPerfCounter() + MillisecondsToPerfTicks(kTickMs);
      link.connecting = false;
      return false;
    }
    // Moving the lookups out leaves the link without any, so the next attempt starts new ones. The
    // local pointers keep them alive while their addresses are used outside the lock.
    server = std::move(link.server);
    local = std::move(link.local);
    link.deadline = GetPerfCounter() + MillisecondsToPerfTicks(kAttemptWindowMs);
    link.connecting = true;
    // From here until the second State section, the connection exists without being stored in the
    // link. The flag lets OnLinkConnected leave its note in connectedEarly for that time. The
    // State lock is released during the connect call because that handler takes it too.
    link.opening = true;
    link.connectedEarly = nullptr;
  }
  JsonTcpConnectPtr connection;
  result = ConLinkImpl(link, settings, server->Address(), local ? &local->Address() : nullptr, connection);
  TimedLockGuard state(_stateMutex, L"ConnectLink");
  link.opening = false;
  // The noted pointer is only compared, never followed. If the connection was lost again before
  // the call returned, OnLinkDisconnected has cleared the note, and the link counts as not
  // connected.
  const bool connectedEarly = connection && link.connectedEarly == connection.get();
  link.connectedEarly = nullptr;
  if (!result.IsOk()) {
    // Failed at once: a retry wait, then (the connecting flag still set) a second one.
    link.deadline = GetPerfCounter() + MillisecondsToPerfTicks(kRetryWaitMs);
    return false;
  }
  // Stored even when the link is not up yet, so that the handlers find it with FindLink and OnTick
  // can close it when its window ends. CleanupConnections cannot have come in between, as it needs
  // the Setup lock.
  link.connection = std::move(connection);
  if (!connectedEarly) return false;
  link.deadline = 0;
  link.connecting = false;
  return true;
}

ErrInfo JsonDoubleTcpClient::ConLinkImpl(const Link& link, const JsonLinkConfig& settings, const SockAddr& server,
                                         const SockAddr* local, JsonTcpConnectPtr& connection) {
  ErrInfo result = ERR_INFO("Network::JsonDoubleTcpClient::_ConLinkImpl");
  if (!_engine) return result.SetText(kNoEngine);
  // A link without a server address is no error: the result goes back as it began, without a
  // connection, and the link stays down.
  if (settings.ServerAddress.empty()) return result;
  Verbose(FormatWString(L"%ls_ConnectLink : init connection ID=%ls from %ls to %ls:%u", _logPrefix.c_str(),
                        link.id.c_str(), settings.LocalAddress.empty() ? L"null" : settings.LocalAddress.c_str(),
                        settings.ServerAddress.c_str(), settings.TcpPort));
  // Not cut to 16 bits, which would reach another port.
  if (settings.TcpPort > 0xFFFF) return result.SetText(FormatWString(L"Invalid TCP port %u", settings.TcpPort));
  ErrInfo connectError = ERR_INFO("Network::JsonDoubleTcpClient::_ConLinkImpl");
  result = _engine->ConnectToResolvedJsonServer(connectError, connection, local, settings.LocalAddress, server,
                                                settings.ServerAddress, link.id, settings.Secure);
  if (!result.IsOk()) return result;
  if (!connection) return result.SetText(L"Internal error: link is null, but no error provided");
  if (_pipeManager) {
    if (!settings.SendPipe.empty()) connection->SetOutPipe(*_pipeManager, settings.SendPipe);
    if (!settings.ReceivePipe.empty()) connection->SetInPipe(*_pipeManager, settings.ReceivePipe);
  }
  // The flags are read under the Setup lock, under which SetBinaryEnabled changes them, so a new
  // connection gets the current values.
  connection->SetBinaryEnabled(_sendBinary, _receiveBinary);
  return result;
}

// Works through the links whose deadline has passed. An attempt that did not come up within
// kAttemptWindowMs is closed and waits kRetryWaitMs; when that wait is over too, the next due tick
// starts a new attempt. The closing and connecting are only decided under the State lock and are
// done after it.
void JsonDoubleTcpClient::OnTick() {
  int changes = 0;
  {
    TimedLockGuard setup(_setupMutex, L"_OnTimer");
    JsonTcpConnectPtr abandoned[2];
    bool reconnect[2] = {false, false};
    {
      TimedLockGuard state(_stateMutex, L"_OnTimer");
      // Cleaned up while this tick waited for the Setup lock: it leaves without starting the timer
      // again.
      if (!_setUp) return;
      // Started again on each run, under the State lock. The clean-up clears _setUp and stops the
      // tick under the same lock, so no new start can follow its stop.
      _tick.Start(kTickMs);
      const uint64_t now = GetPerfCounter();
      for (int k = 0; k < 2; ++k) {
        Link& link = _links[k];
        // Skips a link that is up (0) and one whose time has not come.
        if (link.deadline == 0 || now < link.deadline) continue;
        // Once moved out, the connection is no longer found by FindLink, so a late report about it
        // changes no link.
        abandoned[k] = std::move(link.connection);
        if (link.connecting) {
          link.connecting = false;
          link.deadline = now + MillisecondsToPerfTicks(kRetryWaitMs);
        } else {
          reconnect[k] = true;
        }
      }
    }
    // Closed outside the State lock: the loop thread may hold the socket and wait for it.
    for (auto& connection : abandoned) {
      if (connection) connection->Close();
    }
    for (int k = 0; k < 2; ++k) {
      if (!reconnect[k]) continue;
      ErrInfo result = ERR_INFO("Network::JsonDoubleTcpClient::_OnTimer");
      // A failed attempt goes to the debug log when `result` ends.
      changes += ConnectLink(k, result) ? 1 : 0;
    }
  }
  for (int k = 0; k < changes; ++k) Notify(JsonMsgChanEvent::ConnectionState);
  _filter->Prune();
}

// The caller must hold the State lock. Comparing the objects themselves rather than their ids
// keeps a replaced connection from being taken for its successor, which has the same peer id.
JsonDoubleTcpClient::Link* JsonDoubleTcpClient::FindLink(const IJsonTcpConnect& connection) {
  for (Link& link : _links) {
    if (link.connection.get() == &connection) return &link;
  }
  return nullptr;
}

void JsonDoubleTcpClient::OnLinkConnected(const JsonTcpConnectPtr& connection) {
  bool changed = false;
  {
    TimedLockGuard state(_stateMutex, L"_ConnectHandler");
    if (Link* link = FindLink(*connection)) {
      // Only the change from down to up counts; a second report for a link that is up raises no
      // event.
      if (link->deadline != 0) {
        link->deadline = 0;
        link->connecting = false;
        changed = true;
      }
    } else {
      // The connect call that made this connection has not returned it yet.
      const std::wstring id = connection->GetPeerId();
      for (Link& opening : _links) {
        if (opening.opening && opening.id == id) opening.connectedEarly = connection.get();
      }
    }
  }
  Verbose(_logPrefix + L"_ConnectHandler TCP callback : connected ID=" + connection->GetPeerId());
  if (changed) Notify(JsonMsgChanEvent::ConnectionState);
}

void JsonDoubleTcpClient::OnLinkDisconnected(const JsonTcpConnectPtr& connection, const std::wstring* error) {
  JsonTcpConnectPtr released;
  bool changed = false;
  bool bothDown = false;
  {
    TimedLockGuard state(_stateMutex, L"_DisconnectHandler");
    if (Link* link = FindLink(*connection)) {
      // Only a link that was up goes down here. One lost during its attempt keeps its deadline,
      // and OnTick clears it away when the window ends, so no event is raised for a link that was
      // never reported as up.
      if (link->deadline == 0) {
        link->deadline = GetPerfCounter() + MillisecondsToPerfTicks(kRetryWaitMs);
        link->connecting = false;
        released = std::move(link->connection);
        changed = true;
      }
    } else {
      for (Link& opening : _links) {
        // Lost before its connect call returned: without the note, ConnectLink will not report it
        // as up.
        if (opening.connectedEarly == connection.get()) opening.connectedEarly = nullptr;
      }
    }
    // Decided under the lock but acted on after it. With neither link up, the remembered ids are
    // dropped, so that messages after a reconnect are not measured against them.
    bothDown = _links[0].deadline != 0 && _links[1].deadline != 0;
  }
  Verbose(_logPrefix + L"_DisconnectHandler TCP callback : disconnected ID=" + connection->GetPeerId() +
          (error ? L" : " + *error : std::wstring()));
  if (changed) Notify(JsonMsgChanEvent::ConnectionState);
  // This reference is dropped outside the State lock, since it may be the last one and destroy the
  // connection.
  released.reset();
  if (bothDown) _filter->Clear();
}

void JsonDoubleTcpClient::OnLinkMessage(const JsonMsgPtr& message) {
  size_t queued = 0;
  JsonMsgPtr dropped;
  {
    // One lock covers the filter and the queue, so messages from the two links are checked and
    // added one at a time. If id 57 comes in on both, the first is queued and the other is
    // recognised as its copy.
    TimedLockGuard queue(_queueMutex, L"_MessageHandler");
    // Only the server's own ids tell a copy from the other link. A message that came without
    // one holds a number from this process's counter, which the server's next messages may
    // carry: it is delivered each time and kept out of the filter.
    if (!(message->HasReceivedMsgId() && _filter->IsDuplicate(message->GetMsgId()))) {
      ReceivedMessages::Admission admission = _incoming.Add(message);
      if (admission.coalesced) {
        // The request waiting ahead of it gets the answer that serves this one too.
        _coalescedIncoming.fetch_add(1, std::memory_order_relaxed);
        // Nothing new was queued, so there is no event for this message.
        return;
      }
      if (admission.replaced) _replacedIncoming.fetch_add(1, std::memory_order_relaxed);
      dropped = std::move(admission.dropped);
    }
    // Also read after a duplicate: the event is raised whenever messages wait, not only when this
    // one was added. The callback must therefore cope with more events than messages.
    queued = _incoming.Size();
  }
  uint64_t leftOut = 0;
  // Admit limits how often this line is written and hands back in leftOut the number that goes
  // with it. The logging is done after the Queue lock, so it does not hold up the other link.
  if (dropped && _droppedIncoming.Admit(leftOut) && LogTakes(_log, 0)) {
    _droppedIncoming.Write(_log, 0,
                           FormatWString(L"%lsreceived message \"%ls\" dropped: %zu messages wait",
                                         _logPrefix.c_str(), dropped->GetType().c_str(),
                                         static_cast<size_t>(kMaxIncoming)),
                           leftOut);
  }
  if (queued != 0) Notify(JsonMsgChanEvent::IncomingMessage);
}

// Copies the pointers, so that the caller can post without the State lock and a connection stays
// alive even if its link drops it meanwhile. An entry is null for a link without a connection;
// false means that the client is not set up.
bool JsonDoubleTcpClient::TakeConnections(JsonTcpConnectPtr (&connections)[2]) {
  TimedLockGuard state(_stateMutex, L"SendMessage");
  if (!_setUp) return false;
  connections[0] = _links[0].connection;
  connections[1] = _links[1].connection;
  return true;
}

bool JsonDoubleTcpClient::SendAnswer(const std::wstring& type, const IJsonTcpConnect::AnswerMaker& make) {
  JsonTcpConnectPtr connections[2];
  if (!TakeConnections(connections)) return false;
  // Made once for both links, and only when a link has to send it.
  JsonMsgPtr answer;
  // The second link reuses the first one's answer. If both links have no need of it, make is not
  // called at all.
  const IJsonTcpConnect::AnswerMaker once = [&] {
    if (answer == nullptr && make) answer = make();
    return answer;
  };
  // A link without a connection keeps its true. Once set up, the result is therefore false only
  // when both links have a connection and both refuse the post; SendMessage counts in the same
  // way.
  bool posted[2] = {true, true};
  for (int k = 0; k < 2; ++k) {
    if (connections[k]) posted[k] = connections[k]->PostAnswer(type, once).IsOk();
  }
  return posted[0] || posted[1];
}

bool JsonDoubleTcpClient::SendMessage(const JsonMsgPtr& message) {
  JsonTcpConnectPtr connections[2];
  if (!TakeConnections(connections)) return false;
  bool posted[2] = {true, true};
  for (int k = 0; k < 2; ++k) {
    if (!connections[k]) continue;
    // A refused post is logged where it was refused, by the link and its socket when their
    // logging is on (each about once a second), and comes back marked handled; only a message
    // that cannot be written at all is reported as its result ends.
    posted[k] = connections[k]->Post(*message).IsOk();
  }
  return posted[0] || posted[1];
}

JsonMsgPtr JsonDoubleTcpClient::PopIncoming() {
  TimedLockGuard queue(_queueMutex, L"PopIncoming");
  return _incoming.Pop();
}

// Takes the client back to the state before SetupConnections and raises at most one event, when a
// link was up. A second call returns at once, so SetupConnections and the destructor can call it
// without checking.
void JsonDoubleTcpClient::CleanupConnections() {
  bool wasConnected = false;
  {
    TimedLockGuard setup(_setupMutex, L"CleanupConnections");
    JsonTcpConnectPtr taken[2];
    {
      TimedLockGuard state(_stateMutex, L"CleanupConnections");
      if (!_setUp) return;
      Verbose(_logPrefix + L"CleanupConnections");
      // Must be read before the loop below, which sets both deadlines to 0.
      wasConnected = _links[0].deadline == 0 || _links[1].deadline == 0;
      _setUp = false;
      for (int k = 0; k < 2; ++k) {
        // A deadline of 0 means "up" only while _setUp is true, which is why IsConnected and
        // GetLinkStates test that flag first.
        _links[k].deadline = 0;
        _links[k].connecting = false;
        _links[k].server.reset();
        _links[k].local.reset();
        // With the links emptied, the disconnect reports that the closing brings find no link and
        // raise no events of their own.
        taken[k] = std::move(_links[k].connection);
      }
      // Stops without waiting: a tick that has already begun may be waiting for the Setup lock
      // held here, and waiting for it would block both for good.
      _tick.Stop();
    }
    for (auto& connection : taken) {
      if (connection) connection->Close();
      connection.reset();
    }
    _filter->Clear();
  }
  if (wasConnected) Notify(JsonMsgChanEvent::ConnectionState);
}

// Reaches the connections that exist at this moment; unlike SetBinaryEnabled, it stores nothing
// for later ones.
void JsonDoubleTcpClient::SetTimeouts(const JsonTcpTimeouts& timeouts) {
  JsonTcpConnectPtr connections[2];
  {
    TimedLockGuard state(_stateMutex, L"SetTimeouts");
    connections[0] = _links[0].connection;
    connections[1] = _links[1].connection;
  }
  for (auto& connection : connections) {
    if (connection) connection->SetTimeouts(timeouts);
  }
}

JsonTcpTimeouts JsonDoubleTcpClient::GetTimeouts() {
  JsonTcpConnectPtr connection;
  {
    TimedLockGuard state(_stateMutex, L"GetTimeouts");
    // Prefers the first link's connection. With none on either link, the caller gets
    // default-constructed timeouts.
    connection = _links[0].connection ? _links[0].connection : _links[1].connection;
  }
  if (!connection) return {};
  return connection->GetTimeouts();
}

void JsonDoubleTcpClient::SetBinaryEnabled(bool send, bool receive) {
  // Held to the end, so that no attempt can run in between: a connection either is found below or
  // is made later with the stored flags.
  TimedLockGuard setup(_setupMutex, L"SetBinaryEnabled");
  _sendBinary = send;
  _receiveBinary = receive;
  JsonTcpConnectPtr connections[2];
  {
    TimedLockGuard state(_stateMutex, L"SetBinaryEnabled");
    connections[0] = _links[0].connection;
    connections[1] = _links[1].connection;
  }
  for (auto& connection : connections) {
    if (connection) connection->SetBinaryEnabled(send, receive);
  }
}

// Bit 1 asks for the first link and bit 2 for the second; a mask of 3 is true when either is up,
// and a mask of 0 is always false.
bool JsonDoubleTcpClient::IsConnected(uint32_t mask) {
  TimedLockGuard state(_stateMutex, L"IsConnected");
  return _setUp && (((mask & 1) && _links[0].deadline == 0) || ((mask & 2) && _links[1].deadline == 0));
}

// Uses the same bits as the mask of IsConnected: 3 when both links are up, 2 when only the second
// is, 0 when none is or the client is not set up.
uint32_t JsonDoubleTcpClient::GetLinkStates() {
  TimedLockGuard state(_stateMutex, L"GetLinkStates");
  if (!_setUp) return 0;
  return (_links[0].deadline == 0 ? 1u : 0u) | (_links[1].deadline == 0 ? 2u : 0u);
}

// Called with none of the client's locks held, so the callback may call back into the client, for
// instance PopIncoming. It runs on whichever thread noticed the change.
void JsonDoubleTcpClient::Notify(JsonMsgChanEvent event) {
  if (_callback) _callback(event);
}

void JsonDoubleTcpClient::Verbose(std::wstring text) const {
  if (_verbose) LogWrite(_log, 2, std::move(text));
}

}  // namespace Network
