#pragma once
// Controller 1 of the ingest brain: the control links to the redundant servers A and B and the
// ingest's view of them. It opens two links per server from the stored "IngestConnectionInfo",
// logs in to each server whose link comes up, reports the four link states to both servers,
// follows "server_mode" and "connect" to know the active server, takes the RTP set-up from the
// active server's "connect" and "setup", and sends its metrics to the active server every minute
// and on request. Everything it learns goes into the in-memory record "IngestStateInfo", stored
// as a new value on every change so that the audio controller follows it.
//
// Threads: the brain thread runs everything but the links callback (the relay, on the links'
// socket loop thread, which only posts brain events 5 and 6) and Cleanup (on the stopping thread
// once the brain thread has ended).
//
// A server cannot grow a queue here: its messages wait in the links (bounded there) and reach
// the brain by one event per server at a time, and its "get_metrics" requests are answered by
// at most one "metrics" answer waiting per link, which serves every request that comes while
// it waits.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brain/base_controller.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/metrics/collected/metric_family.h"
#include "ingest/brain/controller_id.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_state_info.h"
#include "ingest/server/server_link_event_relay.h"
#include "ingest/server/server_links_factory.h"
#include "ingest/server/server_value_bounds.h"

class IDebugLog;

namespace Network {
class INetManager;
namespace Quorvel::Core {
class JsonMsgBasicConnect;
class JsonMsgBasicSetup;
class JsonMsgServerMode;
}  // namespace Quorvel::Core
}  // namespace Network

namespace Sync {
struct DoubleServerTcpConnChangedEventData;
}  // namespace Sync

namespace QorIngest {

class IngestBrain;

class IngestServerMessageController final : public Core::Controller<IngestBrain, ControllerId> {
 public:
  using StateValuePtr = std::shared_ptr<IngestStateInfoValue>;

  // The brain keeps the socket service loop alive longer than the controller. Without a links
  // factory the controller has no links: every send is refused.
  IngestServerMessageController(IngestBrain* brain, Network::INetManager* netManager, ServerLinksFactory links);
  ~IngestServerMessageController() override;

  // A fresh state record, the links client, the connection info and its subscription.
  void Setup() override;
  // Switches both servers off and drops the links client; stored changes reach nothing after it.
  void Cleanup() override;

  // Sends the families as one "metrics" message to the active server; false when it is not sent.
  bool SendMetrics(std::vector<metrics::MetricFamily> families);
  // The servers' messages refused since construction, for their values or as a "server_mode"
  // that names no server (brain thread).
  uint64_t GetRefusedMessages() const;

 private:
  // --- links and connection info ---
  void CreateLinks();
  void ResetConnectionInfo();
  void LoadConnectionInfo();
  void ResetConnectionState();
  void ConfigureLinks();
  void DisableLinks();
  void DropLinks();

  // --- link states ---
  void OnLinkStateChanged(const Sync::DoubleServerTcpConnChangedEventData& event);
  // The current record with the server's new link states; null for a server other than A or B.
  StateValuePtr ComputeLinkState(uint32_t server, uint32_t linkStates) const;

  // --- the state record ---
  // A copy of the current record in a new value (a default record when there is none).
  StateValuePtr CloneStateValue() const;
  void InitStateData();
  void StoreState(StateValuePtr state, const wchar_t* reason);
  bool StoreStateIfChanged(StateValuePtr state, const wchar_t* reason);
  void LogState(const wchar_t* reason) const;

  // --- sending ---
  bool SendToServer(uint32_t server, const Network::JsonMsgPtr& message);
  // The message's trace line (verbose, level 4).
  void LogSend(uint32_t server, const Network::JsonMsg& message) const;
  // A "metrics" message of the families, stamped now.
  static Network::JsonMsgPtr MakeMetrics(std::vector<metrics::MetricFamily> families);
  void SendLogin(uint32_t server);
  bool SendConnectState(uint32_t server, const IngestStateInfo& state);

  // --- server messages ---
  // Messages wait at the server: pops a batch of them, and posts the event again when more
  // wait, so that the brain's other events (a stop among them) come between batches.
  void OnServerMessages(uint32_t server);
  void OnServerMessage(uint32_t server, const Network::JsonMsg& message);
  void OnServerMode(const Network::Quorvel::Core::JsonMsgServerMode& message);
  void _SetNewState(uint32_t server, const wchar_t* reason);
  void HandleConnect(const Network::Quorvel::Core::JsonMsgBasicConnect& message);
  void HandleSetup(const Network::Quorvel::Core::JsonMsgBasicSetup& message);
  void HandleGetMetrics(uint32_t server);
  // Logs the refusal of a message (one level-0 line naming key, value and server, about one a
  // second for each type of message with the count left out: a server can send refused values
  // back to back); false without one.
  bool Refused(const std::wstring& type, uint32_t server, const std::optional<ServerValueRefusal>& refusal) const;
  RepeatLimiter& RefusalsLine(const std::wstring& type) const;
  // The stream's channel count ("NumRtpChannels"; 1 without a configuration).
  uint32_t StreamChannels() const;

  static constexpr uint32_t kServerCount = 2;
  // "A", or "B" for server 1.
  static const wchar_t* Letter(uint32_t server);
  // "active", "standby" or "inactive" (no state yet).
  const wchar_t* RoleText(uint32_t server) const;
  bool IsVerbose() const { return _verbose; }
  void Log(int level, const std::wstring& text) const;

  const std::shared_ptr<IDebugLog> _log;
  const std::wstring _prefix;
  const bool _verbose;
  Network::INetManager* const _netManager;
  const ServerLinksFactory _linksFactory;
  ServerLinkEventRelay _relay;
  std::shared_ptr<Redundancy::IJsonDoubleServerClient> _links;
  std::shared_ptr<const IngestConnectionInfoValue> _connectionInfo;
  std::shared_ptr<const IngestStateInfoValue> _state;
  // The refusal lines of the servers' "connect", "setup" and "server_mode" messages, each type
  // its own; every refusal is counted in them.
  mutable RepeatLimiter _refusalsLines[3];
};

}  // namespace QorIngest
