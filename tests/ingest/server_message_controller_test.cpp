// The server message controller inside a running ingest brain on a temporary storage folder,
// with a recording links client in place of the links: what it sets the links up with, the
// state records it stores and the reasons it logs, the messages it sends, and what it does with
// the servers' messages. The test thread plays the links' thread: its callbacks go through the
// controller's relay to the brain thread, and a synchronous call on the brain thread after them
// waits until they are handled.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/host/guid.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "ingest/app/ingest_application.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_config.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_state_info.h"
#include "ingest/server/ingest_server_message_controller.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_msg/json_msg.h"
#include "protocol/messages/msg_factories.h"
#include "storage/typed_value.h"
#include "support/counting_debug_log.h"
#include "support/json_text.h"
#include "support/temp_folder.h"

namespace {

using QorIngest::IngestBrain;
using QorIngest::IngestStateInfo;
using Network::JsonMsgChanEvent;
using Redundancy::RedundancyRole;

constexpr uint32_t kA = 0;
constexpr uint32_t kB = 1;
const std::wstring kPrefix = L"IngestServerMessageController: ";

// Keeps what the controller asks of the links; the incoming queues are filled by the test.
class RecordingLinks final : public Redundancy::IJsonDoubleServerClient {
 public:
  struct Sent {
    uint32_t server;
    std::wstring type;
    JSON::Value json;
  };

  explicit RecordingLinks(Redundancy::JsonDoubleServerClientParams params) : _params(std::move(params)) {}

  void SetTimeouts(Redundancy::RedundancyRole, const Network::JsonTcpTimeouts&) override {}
  Network::JsonTcpTimeouts GetTimeouts(Redundancy::RedundancyRole) override { return {}; }
  void SetBinaryEnabled(Redundancy::RedundancyRole, bool, bool) override {}
  bool IsConnected(uint32_t) override { return false; }
  uint32_t GetLinkStates() override { return 0; }
  ErrInfo SetupConnections(ErrInfo&, const Redundancy::JsonDoubleServerLinkConfig& config) override {
    std::lock_guard<std::mutex> lock(_mutex);
    _configs.push_back(config);
    _calls.push_back(L"SetupConnections");
    _on[0] = _on[1] = false;
    ErrInfo result = ERR_INFO("RecordingLinks::SetupConnections");
    if (failSetup) result.SetText(L"no exchange engine");
    return result;
  }
  bool ControlLinkToServer(RedundancyRole role, bool on) override {
    const auto server = static_cast<uint32_t>(role);
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(std::wstring(L"Control ") + (server == 0 ? L"A " : L"B ") + (on ? L"on" : L"off"));
    if (server > 1 || _on[server] == on) return false;
    _on[server] = on;
    return true;
  }
  void CleanupConnections() override {
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(L"CleanupConnections");
    _on[0] = _on[1] = false;
  }
  bool Send(const Network::JsonMsgPtr& message, RedundancyRole role) override {
    const auto server = static_cast<uint32_t>(role);
    JSON::Value json;
    EXPECT_TRUE(message->Serialize(json).IsOk());
    std::lock_guard<std::mutex> lock(_mutex);
    _sent.push_back({server, message->GetType(), std::move(json)});
    return server <= 1 && _on[server];
  }
  Network::JsonMsgPtr PopIncoming(RedundancyRole role) override {
    const auto server = static_cast<uint32_t>(role);
    std::lock_guard<std::mutex> lock(_mutex);
    if (server > 1 || _incoming[server].empty()) return nullptr;
    Network::JsonMsgPtr message = _incoming[server].front();
    _incoming[server].pop_front();
    return message;
  }

  void Queue(uint32_t server, Network::JsonMsgPtr message) {
    std::lock_guard<std::mutex> lock(_mutex);
    _incoming[server].push_back(std::move(message));
  }
  std::vector<Sent> TakeSent() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_sent, {});
  }
  std::vector<std::wstring> TakeCalls() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_calls, {});
  }
  std::vector<Redundancy::JsonDoubleServerLinkConfig> Configs() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _configs;
  }
  const Redundancy::JsonDoubleServerClientParams& Params() const { return _params; }

  std::atomic<bool> failSetup{false};

 private:
  const Redundancy::JsonDoubleServerClientParams _params;
  std::mutex _mutex;
  std::vector<std::wstring> _calls;
  std::vector<Redundancy::JsonDoubleServerLinkConfig> _configs;
  std::vector<Sent> _sent;
  std::deque<Network::JsonMsgPtr> _incoming[2];
  bool _on[2] = {false, false};
};

class ServerMessageControllerTest : public ::testing::Test {
 protected:
  ServerMessageControllerTest() {
    _log.Log().SetLoggingLevel(4);
    _log.Log().SetLogStreamState(L"IngestServerMessageController", true);
  }

  ~ServerMessageControllerTest() override {
    if (_brain != nullptr) {
      if (_started) _brain->Stop();
      _brain->Deinit();
    }
  }

  // Starts the brain; Setup has run when this returns.
  void Start() {
    _brain = std::make_unique<IngestBrain>(
        IngestApplication::MakeBrainInitParams(Utf8ToWide(_temp.Path().string())),
        [this](Network::INetManager&, const Redundancy::JsonDoubleServerClientParams& params) {
          auto links = std::make_shared<RecordingLinks>(params);
          _links = links;
          return links;
        });
    ASSERT_TRUE(_brain->Init().IsOk());
    ASSERT_TRUE(_brain->Start().IsOk());
    _started = true;
    Sync();
    ASSERT_NE(_links, nullptr);
  }

  void Stop() {
    _brain->Stop();
    _started = false;
  }

  // Waits until every event posted before has been handled.
  void Sync() { _brain->DoVoidFuncSync([] {}); }

  // Stores a connection record with A on 10.0.0.1 and 10.0.0.2, B on 10.0.1.1 and 10.0.1.2,
  // TLS on, before the brain starts.
  void WriteConnectionInfoFile(uint16_t port = 15352) {
    const std::string text = R"({"key":"IngestConnectionInfo","type":"IngestConnectionInfo","value":{
        "SelfIpAddr1":"127.0.0.1","SelfIpAddr2":"","SelfRtpPort":16777,
        "ServerIpAddrA1":"10.0.0.1","ServerIpAddrA2":"10.0.0.2","ServerTcpPortA":)" +
                             std::to_string(port) + R"(,
        "ServerIpAddrB1":"10.0.1.1","ServerIpAddrB2":"10.0.1.2","ServerTcpPortB":15352,
        "ServerSecureTcpA":true,"ServerSecureTcpB":true}})";
    std::filesystem::create_directories(_temp.Path() / "storage");
    std::ofstream(_temp.Path() / "storage" / "IngestConnectionInfo-IngestConnectionInfo.json") << text;
  }

  void LinkEvent(uint32_t server, uint32_t bits) {
    _links->Params().LinkEventCallback(static_cast<RedundancyRole>(server), JsonMsgChanEvent::ConnectionState, bits);
    Sync();
  }

  // The server sends the message (a JSON text without "msg_id").
  void Receive(uint32_t server, const std::wstring& json) {
    JSON::Value value = test_support::Parse(json);
    value[L"msg_id"].SetUInt32(++_msgId);
    std::shared_ptr<Network::JsonMsg> message =
        Network::JsonMsg::CreateFromJson(value, &Network::Quorvel::JsonMsgFactory(), nullptr);
    ASSERT_NE(message, nullptr) << std::string(json.begin(), json.end());
    _links->Queue(server, std::move(message));
    _links->Params().LinkEventCallback(static_cast<RedundancyRole>(server), JsonMsgChanEvent::IncomingMessage, 1);
    Sync();
  }

  // The reasons of the state lines logged since the last call.
  std::vector<std::wstring> TakeReasons() {
    std::vector<std::wstring> reasons;
    const auto lines = _log.Shared()->Lines();
    for (size_t i = _linesSeen; i < lines.size(); ++i) {
      const std::wstring& text = lines[i].text;
      const size_t state = text.find(L": State=");
      if (text.rfind(kPrefix, 0) == 0 && state != std::wstring::npos) {
        reasons.push_back(text.substr(kPrefix.size(), state - kPrefix.size()));
      }
    }
    _linesSeen = lines.size();
    return reasons;
  }

  IngestStateInfo State() {
    std::shared_ptr<const QorIngest::IngestStateInfoValue> value;
    _brain->DoVoidFuncSync([&] {
      value = Storage::GetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(), L"IngestStateInfo");
    });
    EXPECT_NE(value, nullptr);
    return value != nullptr ? value->GetRecord() : IngestStateInfo{};
  }

  void StoreConnectionInfo(const QorIngest::IngestConnectionInfo& info) {
    _brain->DoVoidFuncSync([&] {
      Storage::SetTypedValue<QorIngest::IngestConnectionInfoValue>(
          *_brain->GetKeyStorage(), L"IngestConnectionInfo",
          std::make_shared<QorIngest::IngestConnectionInfoValue>(info), nullptr);
    });
  }

  QorIngest::IngestConnectionInfo StoredConnectionInfo() {
    std::shared_ptr<const QorIngest::IngestConnectionInfoValue> value;
    _brain->DoVoidFuncSync([&] {
      value = Storage::GetTypedValue<QorIngest::IngestConnectionInfoValue>(*_brain->GetKeyStorage(),
                                                                           L"IngestConnectionInfo");
    });
    EXPECT_NE(value, nullptr);
    return value != nullptr ? value->GetRecord() : QorIngest::IngestConnectionInfo{};
  }

  // Sent messages as "A login", "B connections_state" ...
  static std::vector<std::wstring> Names(const std::vector<RecordingLinks::Sent>& sent) {
    std::vector<std::wstring> names;
    for (const auto& message : sent) names.push_back((message.server == 0 ? L"A " : L"B ") + message.type);
    return names;
  }

  // A and B each with one connected link; A active.
  void ConnectBoth() {
    LinkEvent(kA, 1);
    LinkEvent(kB, 1);
    TakeReasons();
    _links->TakeSent();
  }

  test_support::TempFolder _temp{"server-controller"};
  ScopedCountingDebugLog _log;
  std::unique_ptr<IngestBrain> _brain;
  std::shared_ptr<RecordingLinks> _links;
  bool _started = false;
  size_t _linesSeen = 0;
  uint32_t _msgId = 100;
};

using Strings = std::vector<std::wstring>;

TEST_F(ServerMessageControllerTest, EmptyStorageGetsTheDefaultConnectionInfoAndTheLinksAreSetUpFromIt) {
  Start();
  EXPECT_TRUE(_log.Log().HasLine(kPrefix + L"Reset and rewrite connection info"));
  QorIngest::IngestConnectionInfo defaults;
  defaults.ResetToDefaults();
  EXPECT_EQ(StoredConnectionInfo(), defaults);
  EXPECT_EQ(TakeReasons(), (Strings{L"initialize.state.data", L"reset.conn.state.data"}));

  const Redundancy::JsonDoubleServerClientParams& params = _links->Params();
  EXPECT_EQ(params.Name, L"Ingest");
  EXPECT_EQ(params.ReceiveTimeoutMs, 10000u);
  EXPECT_EQ(params.SendTimeoutMs, 1000u);
  EXPECT_NE(params.MessageFactory, nullptr);
  EXPECT_EQ(params.PipeManager, _brain->GetPacketPipeManager());

  EXPECT_EQ(_links->TakeCalls(), (Strings{L"SetupConnections", L"Control A on", L"Control B on"}));
  const auto configs = _links->Configs();
  ASSERT_EQ(configs.size(), 1u);
  const Network::JsonLinkConfig a0{L"127.0.0.1", L"127.0.0.1", 15352, true,
                                       L"IngestTcpAudio.from_tcp", L"IngestTcpAudio.to_tcp.A"};
  const Network::JsonLinkConfig a1{L"", L"", 15352, true, L"IngestTcpAudio.from_tcp", L"IngestTcpAudio.to_tcp.A"};
  const Network::JsonLinkConfig b0{L"127.0.0.1", L"127.0.0.3", 15352, true,
                                       L"IngestTcpAudio.from_tcp", L"IngestTcpAudio.to_tcp.B"};
  EXPECT_EQ(configs[0].A.Link0, a0);
  EXPECT_EQ(configs[0].A.Link1, a1);
  EXPECT_EQ(configs[0].B.Link0, b0);
  for (const wchar_t* line : {L"Setup ingest TCP link A0: enabled; 127.0.0.1 -> 127.0.0.1:15352",
                              L"Setup ingest TCP link A1: enabled;  -> :15352",
                              L"Setup ingest TCP link B0: enabled; 127.0.0.1 -> 127.0.0.3:15352",
                              L"Setup ingest TCP link B1: enabled;  -> :15352"}) {
    EXPECT_TRUE(_log.Log().HasLine(kPrefix + line)) << std::string(line, line + wcslen(line));
  }

  const IngestStateInfo state = State();
  EXPECT_EQ(state.guid.size(), GuidTextLength());
  EXPECT_EQ(state.RtpFormat.GetSampleFreq(), 48000u);
  EXPECT_EQ(state.ConnectionStateA0, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateA1, ConnectionState::NotConfigured);
  EXPECT_EQ(state.ConnectionStateB0, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateB1, ConnectionState::NotConfigured);
}

TEST_F(ServerMessageControllerTest, EachLinkThatComesUpLogsInAndEveryChangeIsReportedToBothServers) {
  WriteConnectionInfoFile();
  Start();
  TakeReasons();
  _links->TakeCalls();

  LinkEvent(kA, 0b01);
  EXPECT_EQ(TakeReasons(), Strings{L"tcp.link.state.change"});
  auto sent = _links->TakeSent();
  EXPECT_EQ(Names(sent), (Strings{L"A login", L"A connections_state", L"B connections_state"}));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].json.GetWStringOr(L"guid", L""), State().guid);
  // Link states as numbers: Connected 1, Disconnected 0.
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(sent[i].json.GetUInt32Or(L"ConnectionStateA1", 9), 1u);
    EXPECT_EQ(sent[i].json.GetUInt32Or(L"ConnectionStateA2", 9), 0u);
    EXPECT_EQ(sent[i].json.GetUInt32Or(L"ConnectionStateB1", 9), 0u);
    EXPECT_EQ(sent[i].json.GetUInt32Or(L"ConnectionStateB2", 9), 0u);
  }

  // Nothing changed: nothing stored, logged or sent.
  LinkEvent(kA, 0b01);
  EXPECT_TRUE(TakeReasons().empty());
  EXPECT_TRUE(_links->TakeSent().empty());

  // The second link beside the first: a second login.
  LinkEvent(kA, 0b11);
  EXPECT_EQ(Names(_links->TakeSent()), (Strings{L"A login", L"A connections_state", L"B connections_state"}));
  // The first drops while the second stays: no login.
  LinkEvent(kA, 0b10);
  EXPECT_EQ(Names(_links->TakeSent()), (Strings{L"A connections_state", L"B connections_state"}));
  // B's change goes to both servers as well.
  LinkEvent(kB, 0b01);
  EXPECT_EQ(Names(_links->TakeSent()), (Strings{L"B login", L"A connections_state", L"B connections_state"}));

  const IngestStateInfo state = State();
  EXPECT_EQ(state.ConnectionStateA, ConnectionState::Connected);
  EXPECT_EQ(state.ConnectionStateA0, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateB, ConnectionState::Connected);
  EXPECT_EQ(state.OverallConnState, ConnectionState::Connected);

  // A server index that names no server changes nothing.
  TakeReasons();
  LinkEvent(2, 0b01);
  EXPECT_TRUE(TakeReasons().empty());
  EXPECT_TRUE(_links->TakeSent().empty());
}

TEST_F(ServerMessageControllerTest, WithoutAConnectedServerBothRtpPeersAreCleared) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  Receive(kA, LR"({"msg":"connect","rtp-port":5004,"sampling-rate":48000,"redund-role":0})");
  EXPECT_EQ(State().RtpA.PeerRtpPort, uint16_t{5004});

  LinkEvent(kA, 0);
  EXPECT_EQ(State().RtpA.PeerRtpPort, uint16_t{5004});  // B still connected
  LinkEvent(kB, 0);
  const IngestStateInfo state = State();
  EXPECT_EQ(state.OverallConnState, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateA0, ConnectionState::Disconnected);
  const QorIngest::RtpPeerInfo cleared{std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(state.RtpA, cleared);
  EXPECT_EQ(state.RtpB, cleared);
}

TEST_F(ServerMessageControllerTest, TheLoginCarriesTheIngestsIdentityAddressesAndVersions) {
  WriteConnectionInfoFile();
  Start();
  LinkEvent(kA, 0b01);
  const auto sent = _links->TakeSent();
  ASSERT_FALSE(sent.empty());
  const JSON::Value& login = sent[0].json;
  Strings keys;
  login.ForEachMember([&keys](const std::wstring& key, const JSON::Value&) { keys.push_back(key); });
  // Loopback is carried by no adapter that is up: no hardware address.
  const Strings expected = {L"build-date", L"build-ver", L"capabilities", L"device-name", L"errors",
                            L"fp-firmware", L"guid", L"hw-firmware", L"login", L"msg", L"msg_id",
                            L"num-chans", L"password", L"peer-id", L"peer-type", L"protocol-version",
                            L"rtp-addr", L"rtp-addr2", L"rtp-port", L"rtp-sync-protocol-version",
                            L"sampling-rate", L"tcp-addr-server-a", L"tcp-addr-server-a2", L"tcp-addr-server-b",
                            L"tcp-addr-server-b2", L"tcp-port-server-a", L"tcp-port-server-b"};
  EXPECT_EQ(keys, expected) << std::string(login.ToString().begin(), login.ToString().end());
  const QorIngest::IngestConfig& config = *_brain->GetConfigData();
  EXPECT_EQ(login.GetWStringOr(L"peer-type", L""), L"Ingest");
  EXPECT_EQ(login.GetWStringOr(L"peer-id", L""), config.Id);
  EXPECT_EQ(login.GetWStringOr(L"device-name", L""), _brain->GetUserAtHost());
  EXPECT_EQ(login.GetWStringOr(L"rtp-addr", L"?"), L"127.0.0.1");
  EXPECT_EQ(login.GetWStringOr(L"rtp-addr2", L"?"), L"");
  EXPECT_EQ(login.GetUInt32Or(L"rtp-port", 0), 16777u);
  EXPECT_EQ(login.GetWStringOr(L"tcp-addr-server-a2", L""), L"10.0.0.2");
  EXPECT_EQ(login.GetWStringOr(L"tcp-addr-server-b", L""), L"10.0.1.1");
  EXPECT_EQ(login.GetUInt32Or(L"num-chans", 0), config.NumRtpChannels);
  EXPECT_EQ(login.GetUInt32Or(L"protocol-version", 0), 5u);
  EXPECT_EQ(login.GetUInt32Or(L"rtp-sync-protocol-version", 0), 1u);
  EXPECT_EQ(login.GetMember(L"capabilities").ToString(), L"{\"rtp-over-tcp\":true}");
  EXPECT_EQ(login.GetUInt32Or(L"sampling-rate", 99), 0u);
  // "v" and four numbers; " Mmm dd yyyy hh:mm:ss".
  const std::wstring version = login.GetWStringOr(L"build-ver", L"");
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(version[0], L'v');
  EXPECT_EQ(std::count(version.begin(), version.end(), L'.'), 3);
  const std::wstring date = login.GetWStringOr(L"build-date", L"");
  ASSERT_EQ(date.size(), 21u);
  EXPECT_EQ(date[0], L' ');
  EXPECT_EQ(date[4], L' ');
  EXPECT_EQ(date[7], L' ');
  EXPECT_EQ(date[12], L' ');
  EXPECT_EQ(date[15], L':');
}

struct ServerModeCase {
  uint32_t mode;
  uint32_t role;
  uint32_t active;
};

TEST_F(ServerMessageControllerTest, ServerModeNamesTheActiveServerAndNamingTheActiveOneStoresNothing) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  const std::vector<ServerModeCase> cases = {{2, 1, kB}, {1, 1, kA}, {0, 0, kB}, {2, 1, kB}, {2, 0, kA}};
  uint32_t active = kA;
  for (const ServerModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "Mode " << c.mode << ", RedundancyRole " << c.role);
    // Either server may send it.
    Receive(kB, L"{\"msg\":\"server_mode\",\"Mode\":" + std::to_wstring(c.mode) + L",\"RedundancyRole\":" +
                    std::to_wstring(c.role) + L"}");
    EXPECT_EQ(static_cast<uint32_t>(State().ActiveServer), c.active);
    EXPECT_EQ(TakeReasons(), c.active == active ? Strings{} : Strings{L"server.modechange.msg"});
    active = c.active;
  }
  Receive(kA, LR"({"msg":"server_mode","Mode":2,"RedundancyRole":7})");
  EXPECT_TRUE(TakeReasons().empty());
  EXPECT_TRUE(_log.Log().HasLine(kPrefix + L"server_mode: RedundancyRole 7 names no server: refused"));
}

TEST_F(ServerMessageControllerTest, FailoverToBTakesBsAddressesPortAndRateAndTheMetricsFollow) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  // A's links close; B says it is active and connects.
  LinkEvent(kA, 0);
  TakeReasons();
  Receive(kB, LR"({"msg":"server_mode","Mode":2,"RedundancyRole":1})");
  Receive(kB, LR"({"msg":"connect","rtp-port":5006,"sampling-rate":44100,"redund-role":1,"max-chans":4,"gain-in-0":0.5})");
  // The switch came with server_mode; the peer, then the set-up keys.
  EXPECT_EQ(TakeReasons(), (Strings{L"server.modechange.msg", L"connect.msg.handling ", L"connect.msg.handling "}));
  IngestStateInfo state = State();
  EXPECT_EQ(state.ActiveServer, Redundancy::ServerId::B);
  EXPECT_EQ(state.RtpB, (QorIngest::RtpPeerInfo{L"10.0.1.1", L"10.0.1.2", uint16_t{5006}}));
  EXPECT_EQ(state.RtpFormat.GetSampleFreq(), 44100u);
  EXPECT_EQ(state.InputGains, std::vector<float>{0.5f});
  ASSERT_NE(state.GetActiveRtpPeer(), nullptr);

  // The same connect again: nothing, not even its gains.
  Receive(kB, LR"({"msg":"connect","rtp-port":5006,"sampling-rate":44100,"redund-role":1,"max-chans":4,"gain-in-0":0.7})");
  EXPECT_TRUE(TakeReasons().empty());
  EXPECT_EQ(State().InputGains, std::vector<float>{0.5f});

  // The metrics of the minute go to B only.
  _links->TakeSent();
  _brain->DoVoidFuncSync([this] {
    auto* controller = dynamic_cast<QorIngest::IngestServerMessageController*>(
        _brain->GetControllers().at(1).get());
    controller->SendMetrics(_brain->GetMetricsRegistry().Collect());
  });
  EXPECT_EQ(Names(_links->TakeSent()), Strings{L"B metrics"});
}

TEST_F(ServerMessageControllerTest, ConnectFromTheStandbyServerSwitchesFirst) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  Receive(kB, LR"({"msg":"connect","rtp-port":5004,"sampling-rate":48000,"redund-role":1})");
  EXPECT_EQ(TakeReasons(), (Strings{L"connect.msg.srvr.stby", L"connect.msg.handling "}));
  EXPECT_EQ(State().RtpB, (QorIngest::RtpPeerInfo{L"10.0.1.1", L"10.0.1.2", uint16_t{5004}}));

  // Not connected: only the switch of the active server.
  LinkEvent(kA, 0);
  LinkEvent(kB, 0);
  TakeReasons();
  Receive(kA, LR"({"msg":"connect","rtp-port":5008,"sampling-rate":32000,"redund-role":0})");
  EXPECT_EQ(TakeReasons(), Strings{L"connect.msg.srvr.stby"});
  IngestStateInfo state = State();
  EXPECT_EQ(state.ActiveServer, Redundancy::ServerId::A);
  EXPECT_EQ(state.RtpFormat.GetSampleFreq(), 48000u);

  // A role or port that names nothing changes nothing, not even the active server.
  LinkEvent(kA, 1);
  TakeReasons();
  Receive(kB, LR"({"msg":"connect","rtp-port":5004,"sampling-rate":48000,"redund-role":2})");
  Receive(kB, LR"({"msg":"connect","rtp-port":70000,"sampling-rate":48000,"redund-role":1})");
  EXPECT_TRUE(TakeReasons().empty());
  EXPECT_EQ(State().ActiveServer, Redundancy::ServerId::A);
  EXPECT_TRUE(_log.Log().HasLine(kPrefix + L"connect from server B: redund-role 2 names no server: refused"));
  EXPECT_TRUE(_log.Log().HasLine(kPrefix + L"connect from server B: rtp-port 70000 is no port: refused"));
}

TEST_F(ServerMessageControllerTest, SetupIsTakenFromTheActiveServerOnly) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  // NumRtpChannels of the default configuration is 1; make it 2.
  _brain->DoVoidFuncSync([this] {
    auto config = std::make_shared<QorIngest::IngestConfigValue>(_brain->ReadIngestConfig()->GetRecord());
    config->NumRtpChannels = 2;
    Storage::SetTypedValue<QorIngest::IngestConfigValue>(*_brain->GetKeyStorage(), L"IngestConfig", config, nullptr);
  });

  Receive(kB, LR"({"msg":"setup","max-chans":4,"gain-in-0":0.5})");
  EXPECT_TRUE(TakeReasons().empty());
  EXPECT_TRUE(_log.Log().HasLine(kPrefix + L"-!!- msg \"setup\" from server B (standby): ignored (handling for active only)"));

  Receive(kA, LR"({"msg":"setup","max-chans":4,"gain-out-1":0.5})");
  EXPECT_EQ(TakeReasons(), Strings{L"connect.msg.handling "});
  EXPECT_EQ(State().OutputGains, (std::vector<float>{0.0f, 0.5f}));
  Receive(kA, LR"({"msg":"setup","max-chans":4,"gain-in-0":0.5})");
  EXPECT_EQ(State().InputGains, std::vector<float>{0.5f});
  TakeReasons();
  Receive(kA, LR"({"msg":"setup","max-chans":4,"gain-in-3":0.5})");
  Receive(kA, LR"({"msg":"setup","max-chans":4,"gain-in-0":0.5})");
  EXPECT_TRUE(TakeReasons().empty());

  // Types the controller does not handle are dropped; what follows is handled.
  Receive(kA, LR"({"msg":"ping"})");
  Receive(kA, LR"({"msg":"connections_state"})");
  Receive(kA, LR"({"msg":"setup","max-chans":4,"rtp-audio-data-length":20})");
  EXPECT_EQ(TakeReasons(), Strings{L"connect.msg.handling "});
  EXPECT_EQ(State().RtpAudioPacketLengthMs, 20u);
}

TEST_F(ServerMessageControllerTest, GetMetricsIsAnsweredToTheActiveServerOnly) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  Receive(kB, LR"({"msg":"get_metrics"})");
  EXPECT_TRUE(_links->TakeSent().empty());
  Receive(kA, LR"({"msg":"get_metrics"})");
  const auto sent = _links->TakeSent();
  ASSERT_EQ(Names(sent), Strings{L"A metrics"});
  const int64_t now = Network::JsonMsgMetrics::CurrentClientTime();
  EXPECT_LE(std::llabs(now - sent[0].json.GetInt64Or(L"ClientTime", 0)), 1'000'000);
  EXPECT_EQ(sent[0].json.GetMember(L"Metrics").GetType(), JSON::ValueType::Array);
  EXPECT_EQ(sent[0].json.FindMember(L"ack_msg_id"), nullptr);
}

TEST_F(ServerMessageControllerTest, AChangedConnectionInfoResetsTheLinksAndAfterCleanupNothingReachesTheController) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  _links->TakeCalls();

  QorIngest::IngestConnectionInfo info = StoredConnectionInfo();
  info.ServerTcpPortB = 15400;
  StoreConnectionInfo(info);
  EXPECT_EQ(TakeReasons(), Strings{L"reset.conn.state.data"});
  EXPECT_EQ(_links->TakeCalls(), (Strings{L"SetupConnections", L"Control A on", L"Control B on"}));
  EXPECT_EQ(_links->Configs().back().B.Link1.TcpPort, 15400u);
  IngestStateInfo state = State();
  EXPECT_EQ(state.ConnectionStateA0, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateB0, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateA, ConnectionState::Connected);  // until the next link event

  StoreConnectionInfo(info);
  EXPECT_TRUE(TakeReasons().empty());
  EXPECT_TRUE(_links->TakeCalls().empty());

  // Stop: both servers off and the links dropped; a callback after it posts nothing.
  const Redundancy::JsonLinkEventCallback callback = _links->Params().LinkEventCallback;
  std::weak_ptr<RecordingLinks> links = _links;
  _links.reset();
  Stop();
  EXPECT_TRUE(links.expired());
  callback(RedundancyRole::A, JsonMsgChanEvent::ConnectionState, 1);
  info.ServerTcpPortA = 15401;
  Storage::SetTypedValue<QorIngest::IngestConnectionInfoValue>(
      *_brain->GetKeyStorage(), L"IngestConnectionInfo", std::make_shared<QorIngest::IngestConnectionInfoValue>(info),
      nullptr);
  EXPECT_TRUE(TakeReasons().empty());
}

TEST_F(ServerMessageControllerTest, ALinkWithoutTlsAndAFailedSetUpOfTheLinksAreLoggedAtLevelZero) {
  WriteConnectionInfoFile();
  Start();
  _links->failSetup = true;
  QorIngest::IngestConnectionInfo info = StoredConnectionInfo();
  info.ServerSecureTcpB = false;
  StoreConnectionInfo(info);
  std::vector<std::wstring> levelZero;
  for (const auto& line : _log.Shared()->Lines()) {
    if (line.level == 0 && line.text.rfind(kPrefix, 0) == 0) levelZero.push_back(line.text);
  }
  EXPECT_EQ(levelZero,
            (Strings{kPrefix + L"WARNING: the control links to server B (10.0.1.1 / 10.0.1.2, port 15352) run without TLS",
                     kPrefix + L"SetupConnections failed: Error: no exchange engine"}));
  // The servers are still switched as the settings say.
  EXPECT_EQ(_links->TakeCalls().back(), L"Control B on");
}

TEST_F(ServerMessageControllerTest, TheStateLineNamesEveryField) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  Receive(kA, LR"({"msg":"connect","rtp-port":5004,"sampling-rate":48000,"redund-role":0})");
  EXPECT_TRUE(_log.Log().HasLine(
      kPrefix + L"connect.msg.handling : State=Connected; ActServ=A; A=Connected(Connected,Disconnected); "
                L"B=Connected(Connected,Disconnected); SR=48000; RTP.A={10.0.0.1:5004,10.0.0.2:5004}; "
                L"RTP.B={:0,:0}"));
}

}  // namespace
