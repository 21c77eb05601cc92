/*
 * Runs one JSON TCP manager and turns its notifications into calls of the handlers given to Init.
 * Init must succeed before a server is started or a connection made, since both go through the
 * started manager. Connect, disconnect, error and message notifications first pass the call gate,
 * which the destructor closes to keep late ones out. A message goes to the login handler until its
 * connection has a peer id, and from then on to the connection's hook and the message handler. A
 * timer that re-arms itself drives the manager's housekeeping.
 */
#include "links/xchange/json_message_xchange.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "links/json_msg/json_msg.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "net/component_info.h"
#include "net/loop/net_manager_interface.h"
#include "net/sock_addr.h"
#include "net/tcp/tcp_sock_interface.h"

namespace Network {
namespace {

constexpr uint32_t kTickMs = 1000;

// Gives the empty text when the connection has no socket. The local shared pointer keeps the
// socket alive while its address is read.
std::wstring RemoteAddressText(const IJsonTcpConnect& connection) {
  std::shared_ptr<ITcpSock> socket = connection.GetSocket();
  return socket ? socket->GetParams().RemoteAddr.ToString() : std::wstring();
}

}  // namespace

// The members are initialised in the order of their declaration: _name before _logPrefix, and _log
// before _verbose, which depend on them. The verbose flag is read once, so a later change of the
// log's settings does not reach this object.
JsonMessageXchange::JsonMessageXchange(std::wstring name, uint64_t userValue)
    : _log(GetEnvironmentDebugLog()),
      _userValue(userValue),
      _name(std::move(name)),
      _logPrefix(L"JsonMessageXchange: " + _name + L": "),
      _verbose(_log && _log->IsLogEnabled(L"JsonMessageXchange")),
      _tick([this] {
        OnTimer();
        // Armed again only after OnTimer has returned, so a pass that takes 200 ms puts the next
        // one about 1200 ms after its own start.
        _tick.Start(kTickMs);
      }) {
  Verbose(1, L"Created");
}

JsonMessageXchange::~JsonMessageXchange() {
  // The order matters. The tick goes first, with a wait, because its callback uses this object and
  // re-arms itself. Then the manager is stopped, and closing the gate waits for handlers still
  // running. Destroying the engine from inside a handler would therefore wait for itself.
  _tick.StopAndWait();
  Stop();
  _gate.Close();
  Verbose(1, L"Destroyed");
}

ErrInfo JsonMessageXchange::Init(ErrInfo& error, INetManager& loop, const JsonMessageXchangeInitParams& params) {
  Verbose(1, L"Init called");
  error = ERR_INFO("Network::JsonMessageXchange::Init");
  // The handlers are in place before the manager starts, because notifications may arrive on the
  // loop's thread from then on and read them without a lock.
  _connectHandler = params.ConnectHandler;
  _loginHandler = params.LoginHandler;
  _messageHandler = params.MessageHandler;
  _disconnectHandler = params.DisconnectHandler;
  JsonTcpManagerPtr manager = JsonTcpManager::Create(ComponentInfo{_name}, _userValue, loop, nullptr);
  {
    std::lock_guard<std::mutex> lock(_managerMutex);
    _manager = manager;
  }
  JsonTcpManagerParams managerParams;
  managerParams.ReceiveTimeoutMs = params.ReceiveTimeoutMs;
  managerParams.SendTimeoutMs = params.SendTimeoutMs;
  managerParams.Receiver = this;
  managerParams.Factory = params.MessageFactory;
  error = manager->Init(managerParams);
  if (error.IsOk()) error = manager->Start();
  if (error.IsOk()) {
    _tick.Start(kTickMs);
    Verbose(1, L"JsonTcpManager init & start OK");
    return error;
  }
  // After a failure the manager stays in _manager, which is why the later calls test IsStarted and
  // not just the pointer.
  _tick.Stop();
  manager->Stop();
  Log(0, _logPrefix + L"JsonTcpManager init & start ERROR: " + error.GetShortText());
  return error;
}

ErrInfo JsonMessageXchange::StartJsonServer(ErrInfo& error, const std::wstring& address, uint16_t port, bool secure) {
  Verbose(2, secure ? L"Start Secure JSON server called" : L"Start JSON server called");
  error = ERR_INFO("Network::JsonMessageXchange::StartJsonServer");
  // The arguments are not compared with those of the running server: a second call with another
  // port also reports success and the first listener stays.
  if (_serverStarted) {
    Verbose(2, secure ? L"Secure JSON server already started" : L"JSON server already started");
    return error;
  }
  JsonTcpManagerPtr manager = Manager();
  if (!manager || !manager->IsStarted()) {
    error.SetText(_logPrefix + L"Wrong call to StartJsonServer() before Init()");
    return error;
  }
  const SockAddr local(address, port);
  error = manager->StartListen(local, secure);
  if (!error.IsOk()) {
    Log(0, _logPrefix + L"Listen: " + local.ToString() + L", Error: " + error.GetShortText());
    return error;
  }
  // Set only once listening has begun, so a failed attempt can be repeated.
  _serverStarted = true;
  if (_verbose) Log(2, _logPrefix + L"JSON TCP-server started OK -- " + local.ToString());
  return error;
}

ErrInfo JsonMessageXchange::ConnectToJsonServer(ErrInfo& error, JsonTcpConnectPtr& connection,
                                                const std::wstring& remoteAddress, uint16_t remotePort,
                                                const std::wstring& id, bool secure) {
  return ConnectToJsonServerFrom(error, connection, nullptr, 0, remoteAddress, remotePort, id, secure);
}

ErrInfo JsonMessageXchange::ConnectToJsonServerFrom(ErrInfo& error, JsonTcpConnectPtr& connection,
                                                    const wchar_t* localAddress, uint16_t localPort,
                                                    const std::wstring& remoteAddress, uint16_t remotePort,
                                                    const std::wstring& id, bool secure) {
  // Looked up on this thread.
  const SockAddr remote(remoteAddress, remotePort);
  SockAddr local;
  if (localAddress) local = SockAddr(localAddress, localPort);
  // A null pointer means any local address, while an address that is given but not set means its
  // lookup failed. Passing the unset `local` for a null name would turn the first case into the
  // second.
  return ConnectToResolvedJsonServer(error, connection, localAddress ? &local : nullptr,
                                     localAddress ? std::wstring(localAddress) : std::wstring(), remote, remoteAddress,
                                     id, secure);
}

ErrInfo JsonMessageXchange::ConnectToResolvedJsonServer(ErrInfo& error, JsonTcpConnectPtr& connection,
                                                        const SockAddr* local, const std::wstring& localName,
                                                        const SockAddr& remote, const std::wstring& remoteName,
                                                        const std::wstring& id, bool secure) {
  error = ERR_INFO("Network::JsonMessageXchange::ConnectToJsonServerFrom");
  // Emptied before the first return, so that a refused call does not leave the caller with an
  // earlier connection.
  connection.reset();
  const std::wstring prefix = ConnectionPrefix(id, remote.ToString());
  JsonTcpManagerPtr manager = Manager();
  if (!manager || !manager->IsStarted()) {
    error.SetText(prefix + L"Wrong call to ConnectToJsonServer() before Init()");
    return error;
  }
  if (_verbose) {
    Log(2, prefix + (secure ? L"Outgoing secure TCP connect request to: " : L"Outgoing TCP connect request to: ") +
               remote.ToString());
  }
  // Lookups report failure only through an unset address, so it is checked here. The remote one
  // comes first: when both failed, the error names the remote.
  if (!remote.IsSet()) {
    error.SetText(L"Can not resolve server address \"" + remoteName + L"\"");
  } else if (local != nullptr && !local->IsSet()) {
    error.SetText(L"Can not resolve local address \"" + localName + L"\"");
  } else {
    error = manager->CreateClientConnect(connection, local != nullptr ? *local : SockAddr(), remote, id, secure,
                                         remoteName);
  }
  // A connection that came back together with an error is dropped, so a failed call leaves the
  // caller's pointer empty.
  if (!error.IsOk() || !connection) {
    connection.reset();
    if (_verbose) {
      Log(0, prefix + (secure ? L"Outgoing Secure TCP connect request to: " : L"Outgoing TCP connect request to: ") +
                 remote.ToString() + L", Failed: " + error.GetShortText());
    }
  }
  return error;
}

void JsonMessageXchange::Stop() {
  Verbose(1, L"Stop called");
  _tick.Stop();
  JsonTcpManagerPtr manager = Manager();
  // Stop may run twice, by the owner and again by the destructor; the second run finds the manager
  // stopped and skips this.
  if (manager && manager->IsStarted()) {
    if (_serverStarted) manager->StopListen();
    manager->Stop();
  }
  // A later Init and StartJsonServer listen again.
  _serverStarted = false;
  Verbose(1, L"Stopped");
}

void JsonMessageXchange::OnTimer() {
  // Before Init there is no manager and the tick does nothing.
  if (JsonTcpManagerPtr manager = Manager()) manager->OnTimer();
}

void JsonMessageXchange::OnIncomingConnect(const JsonTcpConnectPtr& connection) {
  NotifyConnect(connection, L"Incoming TCP connection from");
}

void JsonMessageXchange::OnConnected(const JsonTcpConnectPtr& connection) {
  NotifyConnect(connection, L"outgoing TCP connected OK to");
}

// Both directions end in the same handler; `what` only changes the log line.
void JsonMessageXchange::NotifyConnect(const JsonTcpConnectPtr& connection, const wchar_t* what) {
  // The pass lasts to the end of the function, so closing the gate waits for the handler as well.
  // The other notifications use it in the same way.
  CallGate::Pass pass(_gate);
  if (!pass.Entered() || !connection) return;
  if (_verbose) {
    Log(2, FormatWString(L"%lsTCP notification: %ls address: \"%ls\"", _logPrefix.c_str(), what,
                         RemoteAddressText(*connection).c_str()));
  }
  if (_connectHandler) _connectHandler(connection, _userValue);
}

void JsonMessageXchange::OnDisconnected(const JsonTcpConnectPtr& connection) {
  CallGate::Pass pass(_gate);
  if (!pass.Entered() || !connection) return;
  if (_verbose) Log(2, ConnectionPrefix(*connection) + L"TCP notification: Disconnect ");
  if (_disconnectHandler) _disconnectHandler(connection, nullptr);
}

void JsonMessageXchange::OnError(const JsonTcpConnectPtr& connection, ErrInfo error) {
  // Done before the gate, so that an error dropped there is marked as handled too.
  error.MarkHandled();
  CallGate::Pass pass(_gate);
  if (!pass.Entered() || !connection) return;
  const std::wstring text = error.GetShortText();
  if (_verbose) Log(2, ConnectionPrefix(*connection) + L"TCP notification: Error: " + text);
  // An error reaches the owner as a disconnect with a text. The pointer is to a local string, so
  // the handler must copy the text if it needs it after returning.
  if (_disconnectHandler) _disconnectHandler(connection, &text);
}

void JsonMessageXchange::OnMessage(const JsonTcpConnectPtr& connection, const JsonMsgPtr& message) {
  CallGate::Pass pass(_gate);
  if (!pass.Entered() || !connection || !message) return;
  // Without a login handler, unnamed connections take this path as well. The hook comes first, and
  // when it returns true the message handler does not see the message.
  if (!connection->GetPeerId().empty() || !_loginHandler) {
    if (connection->CallMessageHook(message)) return;
    if (_messageHandler) _messageHandler(connection, message);
    return;
  }
  // An unnamed connection: only the login handler hears it until it names the connection.
  std::wstring peerId = _loginHandler(connection, message, _userValue);
  // With no id the connection stays unnamed and its next message goes to the login handler again.
  // If the handler returns "A1", this message ends here and the next one takes the path above.
  if (peerId.empty()) return;
  connection->SetPeerId(peerId);
  if (_verbose) Log(2, ConnectionPrefix(*connection) + L"login handler has assigned peer ID");
}

// Returns a copy, so the caller works on the manager without the mutex and keeps it alive
// meanwhile.
JsonTcpManagerPtr JsonMessageXchange::Manager() const {
  std::lock_guard<std::mutex> lock(_managerMutex);
  return _manager;
}

// For the name "link", the id "A1" and an empty address this gives "JsonMessageXchange: link:
// (id=A1 addr=): ".
std::wstring JsonMessageXchange::ConnectionPrefix(const std::wstring& id, const std::wstring& address) const {
  return FormatWString(L"%ls(id=%ls addr=%ls): ", _logPrefix.c_str(), id.c_str(), address.c_str());
}

std::wstring JsonMessageXchange::ConnectionPrefix(const IJsonTcpConnect& connection) const {
  return ConnectionPrefix(connection.GetPeerId(), RemoteAddressText(connection));
}

void JsonMessageXchange::Verbose(int level, const wchar_t* text) const {
  if (_verbose) Log(level, _logPrefix + text);
}

// Without an environment log the text is dropped.
void JsonMessageXchange::Log(int level, std::wstring text) const {
  if (_log) _log->Write(std::move(text), level);
}

}  // namespace Network
