#pragma once
// The engine under a two-link client: one JSON TCP manager named after the engine, outgoing
// connections (and optionally one listening server) made through it, the manager's
// notifications turned into four handler calls, and the manager's housekeeping every second.
//
// Threads: the handlers run on the socket loop's service thread, the disconnect handler also on
// the process timer thread when the manager cuts an idle link; Init, the connect calls,
// StartJsonServer and Stop on the owner's thread. Destruction waits for handler calls in flight
// and for a running tick; no handler is called afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/errors/err_info.h"
#include "foundation/timers/simple_timer.h"
#include "links/json_msg/json_msg.h"
#include "links/json_tcp/json_tcp_manager_interface.h"
#include "links/xchange/call_gate.h"

class IDebugLog;

namespace Network {

class INetManager;

using JsonConnectHandler = std::function<void(const JsonTcpConnectPtr& connection, uint64_t userValue)>;
// Returns the peer id to give an unnamed connection; empty: none yet.
using JsonLoginHandler =
    std::function<std::wstring(const JsonTcpConnectPtr& connection, const JsonMsgPtr& message, uint64_t userValue)>;
using JsonMessageHandler = std::function<void(const JsonTcpConnectPtr& connection, const JsonMsgPtr& message)>;
// `error` is the short text of the failure, null for an orderly close.
using JsonDisconnectHandler = std::function<void(const JsonTcpConnectPtr& connection, const std::wstring* error)>;

struct JsonMessageXchangeInitParams {
  const IJsonMsgFactory* MessageFactory = nullptr;  // may be null: the common messages only
  JsonConnectHandler ConnectHandler;
  JsonLoginHandler LoginHandler;
  JsonMessageHandler MessageHandler;
  JsonDisconnectHandler DisconnectHandler;
  uint64_t ReceiveTimeoutMs = 0;
  uint64_t SendTimeoutMs = 0;
};

class IJsonMessageXchange {
 public:
  virtual ~IJsonMessageXchange() = default;
  virtual uint64_t GetUserValue() const = 0;
  virtual const std::wstring& GetName() const = 0;
  // Creates, initialises and starts the manager and arms the one-second tick.
  virtual ErrInfo Init(ErrInfo& error, INetManager& loop, const JsonMessageXchangeInitParams& params) = 0;
  // Listens once; a second call reports success without listening again.
  virtual ErrInfo StartJsonServer(ErrInfo& error, const std::wstring& address, uint16_t port, bool secure) = 0;
  virtual ErrInfo ConnectToJsonServer(ErrInfo& error, JsonTcpConnectPtr& connection,
                                      const std::wstring& remoteAddress, uint16_t remotePort, const std::wstring& id,
                                      bool secure) = 0;
  // Success means the connection exists and its connect has begun; OnConnected tells the rest.
  // `localAddress` null: any.
  virtual ErrInfo ConnectToJsonServerFrom(ErrInfo& error, JsonTcpConnectPtr& connection,
                                          const wchar_t* localAddress, uint16_t localPort,
                                          const std::wstring& remoteAddress, uint16_t remotePort,
                                          const std::wstring& id, bool secure) = 0;
  // Disarms the tick and stops the manager; the engine keeps the stopped manager.
  virtual void Stop() = 0;
  virtual void OnTimer() = 0;
};

class JsonMessageXchange final : public IJsonMessageXchange, public IJsonTcpReceiver {
 public:
  JsonMessageXchange(std::wstring name, uint64_t userValue);
  ~JsonMessageXchange() override;
  JsonMessageXchange(const JsonMessageXchange&) = delete;
  JsonMessageXchange& operator=(const JsonMessageXchange&) = delete;

  uint64_t GetUserValue() const override { return _userValue; }
  const std::wstring& GetName() const override { return _name; }
  ErrInfo Init(ErrInfo& error, INetManager& loop, const JsonMessageXchangeInitParams& params) override;
  ErrInfo StartJsonServer(ErrInfo& error, const std::wstring& address, uint16_t port, bool secure) override;
  ErrInfo ConnectToJsonServer(ErrInfo& error, JsonTcpConnectPtr& connection,
                              const std::wstring& remoteAddress, uint16_t remotePort, const std::wstring& id,
                              bool secure) override;
  ErrInfo ConnectToJsonServerFrom(ErrInfo& error, JsonTcpConnectPtr& connection,
                                  const wchar_t* localAddress, uint16_t localPort, const std::wstring& remoteAddress,
                                  uint16_t remotePort, const std::wstring& id, bool secure) override;
  // The same to addresses looked up before (`local` null: any): `localName` and `remoteName` are
  // the texts they were looked up from, for the messages and the server certificate's check.
  ErrInfo ConnectToResolvedJsonServer(ErrInfo& error, JsonTcpConnectPtr& connection, const SockAddr* local,
                                      const std::wstring& localName, const SockAddr& remote,
                                      const std::wstring& remoteName, const std::wstring& id, bool secure);
  void Stop() override;
  void OnTimer() override;

  // IJsonTcpReceiver
  void OnIncomingConnect(const JsonTcpConnectPtr& connection) override;
  void OnConnected(const JsonTcpConnectPtr& connection) override;
  void OnDisconnected(const JsonTcpConnectPtr& connection) override;
  void OnMessage(const JsonTcpConnectPtr& connection, const JsonMsgPtr& message) override;
  void OnError(const JsonTcpConnectPtr& connection, ErrInfo error) override;

 private:
  JsonTcpManagerPtr Manager() const;
  void NotifyConnect(const JsonTcpConnectPtr& connection, const wchar_t* what);
  std::wstring ConnectionPrefix(const std::wstring& id, const std::wstring& address) const;
  std::wstring ConnectionPrefix(const IJsonTcpConnect& connection) const;
  // The log prefix and the text, when the verbose flag is on.
  void Verbose(int level, const wchar_t* text) const;
  void Log(int level, std::wstring text) const;

  std::shared_ptr<IDebugLog> _log;
  const uint64_t _userValue;
  const std::wstring _name;
  const std::wstring _logPrefix;
  const bool _verbose;
  JsonConnectHandler _connectHandler;
  JsonLoginHandler _loginHandler;
  JsonMessageHandler _messageHandler;
  JsonDisconnectHandler _disconnectHandler;
  mutable std::mutex _managerMutex;  // the manager pointer only; never held across a call
  JsonTcpManagerPtr _manager;
  bool _serverStarted = false;  // owner's thread only
  CallGate _gate;
  cmn::SimpleTimerCb _tick;
};

}  // namespace Network
