#pragma once
// The double-server client. The Data lock serialises set-up, switching and clean-up, which call
// into a server's client while holding it (Data lock, then the client's locks), and guards the
// link settings. The on flags are written under it but read without it: Send, PopIncoming, the
// time-outs and the link states may be called from a link callback on the socket loop's thread,
// and that thread may hold a socket that a switch-off holding the Data lock waits to close.

#include <atomic>
#include <memory>
#include <string>

#include "foundation/threads/named_mutex.h"
#include "links/double_link/json_double_tcp_client_interface.h"
#include "links/double_server/json_double_server_client_interface.h"

class IDebugLog;

namespace Redundancy {

class JsonDoubleServerClient final : public IJsonDoubleServerClient {
 public:
  JsonDoubleServerClient(Network::INetManager& loop, const JsonDoubleServerClientParams& params);
  ~JsonDoubleServerClient() override;
  JsonDoubleServerClient(const JsonDoubleServerClient&) = delete;
  JsonDoubleServerClient& operator=(const JsonDoubleServerClient&) = delete;

  ErrInfo SetupConnections(ErrInfo& error, const JsonDoubleServerLinkConfig& settings) override;
  bool ControlLinkToServer(RedundancyRole server, bool on) override;
  void SetTimeouts(RedundancyRole server, const Network::JsonTcpTimeouts& timeouts) override;
  Network::JsonTcpTimeouts GetTimeouts(RedundancyRole server) override;
  void SetBinaryEnabled(RedundancyRole server, bool send, bool receive) override;
  void CleanupConnections() override;
  bool Send(const Network::JsonMsgPtr& message, RedundancyRole server) override;
  bool SendAnswer(const std::wstring& type, const Network::IJsonTcpConnect::AnswerMaker& make,
                  RedundancyRole server) override;
  Network::JsonMsgPtr PopIncoming(RedundancyRole server) override;
  bool IsConnected(uint32_t mask) override;
  uint32_t GetLinkStates() override;

 private:
  static bool IsServer(RedundancyRole server);
  // The server's client while the server is on, else null.
  std::shared_ptr<Network::IJsonDoubleTcpClient> GetServerClient(RedundancyRole server);
  void OnChannelEvent(RedundancyRole server, Network::JsonMsgChanEvent event);
  void SwitchBothOff();
  void Verbose(const std::wstring& text) const;

  NamedMutex _dataMutex;
  const std::wstring _name;
  std::shared_ptr<IDebugLog> _log;
  const std::wstring _logPrefix;
  const bool _verbose;
  JsonDoubleServerLinkConfig _settings;  // Data lock
  bool _configured = false;              // Data lock
  std::shared_ptr<Network::IJsonDoubleTcpClient> _clients[2];  // made at construction, kept
  // The same clients for their own callbacks, which may still run while destruction releases
  // `_clients` (each client waits for them before it goes).
  Network::IJsonDoubleTcpClient* _eventSources[2] = {nullptr, nullptr};
  const JsonLinkEventCallback _callback;
  std::atomic<bool> _on[2] = {false, false};  // written under the Data lock
  const std::shared_ptr<Network::PacketPipeManager> _pipeManager;
};

}  // namespace Redundancy
