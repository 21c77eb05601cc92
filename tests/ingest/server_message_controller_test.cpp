// The server message controller inside a running ingest brain on a temporary storage folder,
// with a recording links client in place of the links: what it sets the links up with, the
// state records it stores and the reasons it logs, the messages it sends, and what it does with
// the servers' messages. The test thread plays the links' thread: its callbacks go through the
// controller's relay to the brain thread, and a synchronous call on the brain thread after them
// waits until they are handled.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/debug_log/c_debug_log.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/host/guid.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_config.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_state_info.h"
#include "ingest/server/ingest_server_message_controller.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_msg/json_msg.h"
#include "media/codecs/codec_format_check.h"
#include "protocol/messages/msg_factories.h"
#include "storage/typed_value.h"
#include "support/controller_log_prefix.h"
#include "support/counting_debug_log.h"
#include "support/json_text.h"
#include "support/manual_clock_in_place.h"
#include "support/temp_folder.h"
#include "support/connection_info_file.h"
#include "support/test_brain_params.h"
#include "support/wait_for.h"

namespace {

using QorIngest::IngestBrain;
using QorIngest::IngestStateInfo;
using Network::JsonMsgChanEvent;
using Redundancy::RedundancyRole;

constexpr uint32_t kA = 0;
constexpr uint32_t kB = 1;
using ingest_test::kControllerLogPrefix;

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
  // Every answer is made and sent: the links' own answer slots are the links tests' business.
  bool SendAnswer(const std::wstring&, const Network::IJsonTcpConnect::AnswerMaker& make, RedundancyRole role) override {
    const Network::JsonMsgPtr answer = make();
    return answer != nullptr && Send(answer, role);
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

// The manual clock: each message from a server comes a second after the one before, as far as
// the clock of the log lines is concerned, so that each refusal writes its own line; a test of
// refusals back to back sends them without the second between.
class ServerMessageControllerTest : public test_support::ManualClockInPlace, public ::testing::Test {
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
        ingest_test::TestBrainParams(_temp.Path()),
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
  void WriteConnectionInfoFile() {
    ingest_test::WriteConnectionInfoFile(_temp.Path(), {.serverA1 = "10.0.0.1",
                                                        .serverA2 = "10.0.0.2",
                                                        .serverB1 = "10.0.1.1",
                                                        .serverB2 = "10.0.1.2",
                                                        .secure = true});
  }

  void LinkEvent(uint32_t server, uint32_t bits) {
    _links->Params().LinkEventCallback(static_cast<RedundancyRole>(server), JsonMsgChanEvent::ConnectionState, bits);
    Sync();
  }

  // The server sends the message (a JSON text without "msg_id").
  void Receive(uint32_t server, const std::wstring& json) {
    ASSERT_TRUE(ReceiveValue(server, test_support::Parse(json))) << std::string(json.begin(), json.end());
  }

  // The same with the message as a value; false when the message is refused as it is read.
  bool ReceiveValue(uint32_t server, JSON::Value value, bool aSecondLater = true) {
    if (aSecondLater) clock.AdvanceMs(1000);
    value[L"msg_id"].SetUInt32(++_msgId);
    std::shared_ptr<Network::JsonMsg> message =
        Network::JsonMsg::CreateFromJson(value, &Network::Quorvel::JsonMsgFactory(), nullptr);
    if (message == nullptr) return false;
    _links->Queue(server, std::move(message));
    _links->Params().LinkEventCallback(static_cast<RedundancyRole>(server), JsonMsgChanEvent::IncomingMessage, 1);
    Sync();
    return true;
  }

  // The reasons of the state lines logged since the last call.
  std::vector<std::wstring> TakeReasons() {
    std::vector<std::wstring> reasons;
    const auto lines = _log.Shared()->Lines();
    for (size_t i = _linesSeen; i < lines.size(); ++i) {
      const std::wstring& text = lines[i].text;
      const size_t state = text.find(L": State=");
      if (text.rfind(kControllerLogPrefix, 0) == 0 && state != std::wstring::npos) {
        reasons.push_back(text.substr(kControllerLogPrefix.size(), state - kControllerLogPrefix.size()));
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

  // The servers' messages the controller refused for their values.
  uint64_t RefusedMessages() {
    uint64_t refused = 0;
    _brain->DoVoidFuncSync([&] {
      refused = dynamic_cast<QorIngest::IngestServerMessageController&>(*_brain->GetControllers().at(1))
                    .GetRefusedMessages();
    });
    return refused;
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
  EXPECT_TRUE(_log.Log().HasLine(kControllerLogPrefix + L"Reset and rewrite connection info"));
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
                                       L"IngestTcpAudio.from_tcp.A", L"IngestTcpAudio.to_tcp.A"};
  const Network::JsonLinkConfig a1{L"", L"", 15352, true, L"IngestTcpAudio.from_tcp.A", L"IngestTcpAudio.to_tcp.A"};
  const Network::JsonLinkConfig b0{L"127.0.0.1", L"127.0.0.3", 15352, true,
                                       L"IngestTcpAudio.from_tcp.B", L"IngestTcpAudio.to_tcp.B"};
  EXPECT_EQ(configs[0].A.Link0, a0);
  EXPECT_EQ(configs[0].A.Link1, a1);
  EXPECT_EQ(configs[0].B.Link0, b0);
  for (const wchar_t* line : {L"Setup ingest TCP link A0: enabled; 127.0.0.1 -> 127.0.0.1:15352",
                              L"Setup ingest TCP link A1: enabled;  -> :15352",
                              L"Setup ingest TCP link B0: enabled; 127.0.0.1 -> 127.0.0.3:15352",
                              L"Setup ingest TCP link B1: enabled;  -> :15352"}) {
    EXPECT_TRUE(_log.Log().HasLine(kControllerLogPrefix + line)) << std::string(line, line + wcslen(line));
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
  EXPECT_TRUE(_log.Log().HasLine(kControllerLogPrefix + L"server_mode: RedundancyRole 7 names no server: refused"));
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
  EXPECT_TRUE(_log.Log().HasLine(kControllerLogPrefix + L"connect from server B: redund-role 2 names no server: refused"));
  EXPECT_TRUE(_log.Log().HasLine(kControllerLogPrefix + L"connect from server B: rtp-port 70000 is no port: refused"));
}

// A server that sends refused values back to back gets about a line a second for each type of
// message, with the count of those left out; every refusal is counted.
TEST_F(ServerMessageControllerTest, RefusalsBackToBackAreLoggedAboutOnceASecondAndCounted) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  const uint64_t before = RefusedMessages();
  const auto refuse = [this](const std::wstring& json) {
    ASSERT_TRUE(ReceiveValue(kA, test_support::Parse(json), false));
  };
  for (int i = 0; i < 50; ++i) refuse(LR"({"msg":"setup","rtp-delay-max":4294967295})");
  refuse(LR"({"msg":"connect","rtp-port":70000,"sampling-rate":48000,"redund-role":0})");
  refuse(LR"({"msg":"server_mode","Mode":2,"RedundancyRole":7})");
  EXPECT_EQ(RefusedMessages() - before, 52u);
  EXPECT_TRUE(_log.Log().HasLine(kControllerLogPrefix + L"server_mode: RedundancyRole 7 names no server: refused"));
  EXPECT_EQ(_log.Log().CountContaining(L"setup from server A: rtp-delay-max"), 1u);
  EXPECT_EQ(_log.Log().CountContaining(L"connect from server A: rtp-port 70000 is no port: refused"), 1u);
  clock.AdvanceMs(1000);
  refuse(LR"({"msg":"setup","rtp-delay-max":4294967295})");
  EXPECT_TRUE(_log.Log().HasLineContaining(L"is above 10000 ms: refused (49 more left out)"));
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
  EXPECT_TRUE(_log.Log().HasLine(kControllerLogPrefix + L"-!!- msg \"setup\" from server B (standby): ignored (handling for active only)"));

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

// The message log at level 4 writes the line of a 256 KiB "conversations-list" (records of
// members the record does not know, which read as whole default records; as many as a list may
// hold) into the log files: cut to its first KiB with the length, so that no message can push the
// log past its retention, which keeps 30 MiB, and the files written before it stay.
TEST_F(ServerMessageControllerTest, AHugeMessagesLogLineIsCutAndTheLogKeepsWhatCameBefore) {
  const std::filesystem::path folder = _temp.Path() / "logs";
  std::filesystem::create_directories(folder);
  DebugLogSettings settings;
  settings.logFolder = Utf8ToWide(folder.string());
  settings.logName = L"ingest";
  settings.LoggingLevel = 4;
  std::shared_ptr<CDebugLog> files = CDebugLog::CreateWithSettings(settings, nullptr);
  files->SetLogStreamState(L"IngestServerMessageController", true);
  SetEnvironmentDebugLogProvider([files] { return files; });
  ASSERT_TRUE(test_support::WaitFor([&] { return !files->GetCurrentFileName().empty(); }, std::chrono::seconds(5)));
  files->Write(std::wstring(L"written before the message"), 0);
  const std::wstring earlier = files->StartNewSegment();
  ASSERT_TRUE(test_support::WaitFor([&] { return files->GetCurrentFileName() != earlier; }, std::chrono::seconds(5)));

  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  const std::string element = R"({"Padding":")" + std::string(50, 'x') + R"("})";
  std::string list = R"({"msg":"conversations-list","Conversations":[)" + element;
  while (list.size() < 256 * 1024) list += "," + element;
  Receive(kA, Utf8ToWide(list + "]}"));
  _brain->Stop();
  _brain->Deinit();
  _brain.reset();
  SetEnvironmentDebugLogProvider(nullptr);
  // A new file after the message's runs the retention pass, which holds the log while it runs.
  const std::wstring withMessage = files->StartNewSegment();
  ASSERT_TRUE(test_support::WaitFor([&] { return files->GetCurrentFileName() != withMessage; }, std::chrono::seconds(10)));
  ASSERT_TRUE(test_support::WaitFor([&] { return files.use_count() == 1; }, std::chrono::seconds(10)));
  files.reset();  // writes every queued line and closes the file

  ASSERT_TRUE(std::filesystem::exists(WideToUtf8(earlier)));
  std::string line;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    for (std::string text; std::getline(in, text);) {
      if (text.find("<-- recv msg \"conversations-list\"") != std::string::npos) line = text;
    }
  }
  EXPECT_LT(line.size(), 8u * 1024) << line.substr(0, 200);
  EXPECT_NE(line.find(" characters in all)"), std::string::npos) << line.substr(0, 200);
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
    if (line.level == 0 && line.text.rfind(kControllerLogPrefix, 0) == 0) levelZero.push_back(line.text);
  }
  EXPECT_EQ(levelZero,
            (Strings{kControllerLogPrefix + L"WARNING: the control links to server B (10.0.1.1 / 10.0.1.2, port 15352) run without TLS",
                     kControllerLogPrefix + L"SetupConnections failed: Error: no exchange engine"}));
  // The servers are still switched as the settings say.
  EXPECT_EQ(_links->TakeCalls().back(), L"Control B on");
}

TEST_F(ServerMessageControllerTest, TheStateLineNamesEveryField) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  Receive(kA, LR"({"msg":"connect","rtp-port":5004,"sampling-rate":48000,"redund-role":0})");
  EXPECT_TRUE(_log.Log().HasLine(
      kControllerLogPrefix + L"connect.msg.handling : State=Connected; ActServ=A; A=Connected(Connected,Disconnected); "
                L"B=Connected(Connected,Disconnected); SR=48000; RTP.A={10.0.0.1:5004,10.0.0.2:5004}; "
                L"RTP.B={:0,:0}"));
}

// What a valid state record gives the stream: a rate the stream runs at, receive delays within
// the buffer, a packet length of at most a second, gains the stream can apply, and a compressed
// codec only with a description its codec runs.
void ExpectRunnableState(const IngestStateInfo& state, uint32_t channels, const std::string& what) {
  const uint32_t rate = state.RtpFormat.GetSampleFreq();
  EXPECT_TRUE(rate >= 8000 && rate <= 192000) << what << ": rate " << rate;
  EXPECT_LE(state.rtp_queue_params.RecvDelayMax, 10000u) << what;
  EXPECT_LE(state.rtp_queue_params.RecvDelay, state.rtp_queue_params.RecvDelayMax) << what;
  EXPECT_TRUE(state.RtpAudioPacketLengthMs >= 1 && state.RtpAudioPacketLengthMs <= 1000) << what;
  for (const auto* gains : {&state.InputGains, &state.OutputGains}) {
    for (const float gain : *gains) EXPECT_TRUE(gain >= -200.0f && gain <= 100.0f) << what << ": gain " << gain;
  }
  media::AudioFormat format = state.RtpFormat;
  format.SetNumChans(channels);
  if (media::IsCompressedAudioCodecType(format.GetCodecType())) {
    EXPECT_TRUE(media::IsCompressedFormatRunnable(format)) << what << ": " << WideToUtf8(format.ToString());
  }
}

// Over RtpOverTcp each packet is one binary frame of the link: a set-up whose packets would not
// fit one is refused, naming the key that made them too large, and changes nothing; over UDP
// (fragments) the same length is taken, and so is the longest that fits.
TEST_F(ServerMessageControllerTest, PacketsLargerThanTheLinksBinaryFrameAreRefusedOverRtpOverTcp) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  Receive(kA, LR"({"msg":"connect","rtp-port":5004,"sampling-rate":48000,"redund-role":0,)"
              LR"("rtp-audio-codec-type":"PCM16Fixed","rtp-audio-data-length":10,"max-chans":1})");
  struct Case {
    const wchar_t* message;
    const wchar_t* line;  // the refusal; none: applied
  } cases[] = {
      {LR"({"msg":"setup","streaming-protocol":"RtpOverTcp","rtp-audio-data-length":1000})",
       L"setup from server A: rtp-audio-data-length 1000 makes RTP packets of 96012 bytes over RtpOverTcp, above "
       L"the link's binary frame of 65535: refused"},
      {LR"({"msg":"connect","rtp-port":5006,"sampling-rate":48000,"redund-role":0,"streaming-protocol":"RtpOverTcp",)"
       LR"("rtp-audio-data-length":683})",
       L"connect from server A: rtp-audio-data-length 683 makes RTP packets of 65580 bytes over RtpOverTcp, above "
       L"the link's binary frame of 65535: refused"},
      {LR"({"msg":"setup","rtp-audio-data-length":1000})", nullptr},
      {LR"({"msg":"setup","streaming-protocol":"RtpOverTcp"})",
       L"setup from server A: streaming-protocol RtpOverTcp makes RTP packets of 96012 bytes over RtpOverTcp, above "
       L"the link's binary frame of 65535: refused"},
      {LR"({"msg":"setup","streaming-protocol":"RtpOverTcp","rtp-audio-data-length":682})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.message));
    const IngestStateInfo before = State();
    Receive(kA, c.message);
    if (c.line != nullptr) {
      EXPECT_EQ(State(), before);
      EXPECT_TRUE(_log.Log().HasLine(kControllerLogPrefix + c.line));
    } else {
      EXPECT_NE(State(), before);
    }
  }
  EXPECT_EQ(State().StreamingProtocol, ::StreamingProtocol::RtpOverTcp);
  EXPECT_EQ(State().RtpAudioPacketLengthMs, 682u);
}

// Every number the ingest applies from "connect" and "setup", at the edges of every reader and
// beyond: a value the key's reader cannot take is left out as the protocol says (a "connect"
// whose port or rate reads 0 never arrives); a value the reader takes but the stream cannot
// run is refused with one level-0 line and changes nothing; the others are applied. Then each
// codec with an empty and a hostile description. After every message the record is one the
// stream runs.
TEST_F(ServerMessageControllerTest, EveryServerValueIsBoundedBeforeItReachesTheState) {
  WriteConnectionInfoFile();
  Start();
  ConnectBoth();
  constexpr uint32_t kChannels = 1;  // the default configuration's

  enum class Reader { UInt32, Int32, Float };
  struct Key {
    const wchar_t* name;
    Reader reader;
    double low, high;    // what the stream runs with
    bool connectOnly;    // applied from "connect" only
  };
  const Key keys[] = {
      {L"sampling-rate", Reader::UInt32, 8000, 192000, true},
      {L"rtp-port", Reader::Int32, 1, 65535, true},
      {L"redund-role", Reader::UInt32, 0, 1, true},
      {L"rtp-delay", Reader::UInt32, 0, 30, false},  // at most the current rtp-delay-max
      {L"rtp-delay-max", Reader::UInt32, 15, 10000, false},  // at least the current rtp-delay
      {L"rtp-audio-data-length", Reader::UInt32, 1, 1000, false},
      {L"gain-in-0", Reader::Float, -200, 100, false},
      {L"gain-out-0", Reader::Float, -200, 100, false},
  };
  struct Value {
    const wchar_t* text;  // as the server writes it; empty: NaN, which JSON text cannot carry
    double number;
    bool integer;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Value values[] = {
      {L"0", 0, true},
      {L"-1", -1, true},
      {L"1", 1, true},
      {L"2147483647", 2147483647.0, true},
      {L"4294967295", 4294967295.0, true},
      // The largest 64-bit number a JSON value holds; above it the text does not parse, and the
      // link refuses the whole frame.
      {L"9223372036854775807", 9223372036854775807.0, true},
      {L"", nan, false},
      {L"1e999", inf, false},
      {L"-1e999", -inf, false},
      {L"\"48000\"", nan, false},  // a string in place of a number
  };
  const auto readable = [](Reader reader, const Value& value) {
    if (value.text[0] == L'"') return false;
    switch (reader) {
      case Reader::UInt32: return value.integer && value.number >= 0 && value.number <= 4294967295.0;
      case Reader::Int32: return value.integer && value.number >= -2147483648.0 && value.number <= 2147483647.0;
      case Reader::Float: return std::isfinite(value.number);  // beyond a float: as a wrong type
    }
    return false;
  };

  // Back to a known record: A active on port 5004 or 5006 (each connect a change), 48 kHz PCM,
  // 15 ms in 30 ms, 10 ms packets, 0 dB.
  uint32_t port = 5004;
  const auto restore = [&] {
    port = port == 5004 ? 5006 : 5004;
    Receive(kA, L"{\"msg\":\"connect\",\"rtp-port\":" + std::to_wstring(port) +
                    LR"(,"sampling-rate":48000,"redund-role":0,"rtp-audio-codec-type":"PCM16Fixed",)"
                    LR"("rtp-delay":15,"rtp-delay-max":30,"rtp-audio-data-length":10,"max-chans":1,)"
                    LR"("gain-in-0":0,"gain-out-0":0})");
    TakeReasons();
    return State();
  };
  const auto refusalLines = [&] {
    size_t count = 0;
    for (const auto& line : _log.Shared()->Lines()) {
      if (line.level == 0 && line.text.find(L": refused") != std::wstring::npos) ++count;
    }
    return count;
  };

  for (const wchar_t* type : {L"connect", L"setup"}) {
    for (const Key& key : keys) {
      if (key.connectOnly && std::wstring(type) == L"setup") continue;
      for (const Value& value : values) {
        const std::string what = WideToUtf8(std::wstring(type) + L" " + key.name + L"=" +
                                            (value.text[0] != 0 ? value.text : L"NaN"));
        SCOPED_TRACE(what);
        const IngestStateInfo before = restore();
        JSON::Value message = test_support::Parse(
            L"{\"msg\":\"" + std::wstring(type) + L"\",\"rtp-port\":" + std::to_wstring(port == 5004 ? 5006 : 5004) +
            LR"(,"sampling-rate":48000,"redund-role":0,"max-chans":1})");
        if (value.text[0] == 0) {
          message[key.name].SetDouble(nan);
        } else {
          message[key.name] = test_support::Parse(L"[" + std::wstring(value.text) + L"]").At(0);
        }
        const size_t refusedBefore = refusalLines();
        const bool arrived = ReceiveValue(kA, message);
        const IngestStateInfo after = State();
        ExpectRunnableState(after, kChannels, what);

        const bool read = readable(key.reader, value);
        // A connect without a port or a rate is refused as it is read.
        const bool mandatory = std::wstring(type) == L"connect" &&
                               (std::wstring(key.name) == L"rtp-port" || std::wstring(key.name) == L"sampling-rate");
        if (mandatory && (!read || value.number == 0)) {
          EXPECT_FALSE(arrived);
          EXPECT_EQ(after, before);
          continue;
        }
        ASSERT_TRUE(arrived);
        const bool runs = read && value.number >= key.low && value.number <= key.high;
        if (read && !runs) {
          EXPECT_EQ(after, before) << "refused, yet changed";
          EXPECT_EQ(refusalLines(), refusedBefore + 1);
          EXPECT_TRUE(_log.Log().HasLineContaining(std::wstring(type) + L" from server A: " + key.name + L" "));
        } else {
          EXPECT_EQ(refusalLines(), refusedBefore);
        }
      }
    }
  }

  // Every codec with an empty and a hostile description, in a connect and in a set-up: what is
  // applied runs; what does not run is refused with its line.
  const std::wstring hostile =
      LR"({"FrameSize":"120","MaxEncodedLength":4294967295,"Bitrate":"2147483647","Complexity":2147483647,)"
      LR"("Multistream":{"Streams":4294967295,"CoupledStreams":4294967295,"ChannelMapping":[0,0,0,65535]},)"
      LR"("PcmCodecType":"PCM32Float","FrameLengthMs":4294967295,"NoiseGateParams":{"ThresholdDb":1e999,)"
      LR"("DelayMs":-1e999},"FrameSizeSamples":4294967295,"BitRate":4294967295,"Layer":"Layer3"})";
  for (int code = 1; code <= 30; ++code) {
    const auto codec = static_cast<media::AudioCodecType>(code);
    const std::wstring name(media::GetAudioCodecTypeName(codec));
    for (const wchar_t* type : {L"connect", L"setup"}) {
      for (const std::wstring& params : {std::wstring(L"{}"), hostile}) {
        const std::string what = WideToUtf8(std::wstring(type) + L" " + name + L" " + params.substr(0, 20));
        SCOPED_TRACE(what);
        const IngestStateInfo before = restore();
        const size_t refusedBefore = refusalLines();
        Receive(kA, L"{\"msg\":\"" + std::wstring(type) + L"\",\"rtp-port\":" +
                        std::to_wstring(port == 5004 ? 5006 : 5004) +
                        LR"(,"sampling-rate":48000,"redund-role":0,"rtp-audio-codec-type":")" + name +
                        LR"(","rtp-audio-codec-params":)" + params + L"}");
        const IngestStateInfo after = State();
        ExpectRunnableState(after, kChannels, what);
        if (after.RtpFormat.GetCodecType() != codec) {
          EXPECT_EQ(after, before);
          EXPECT_EQ(refusalLines(), refusedBefore + 1);
          EXPECT_TRUE(_log.Log().HasLineContaining(std::wstring(type) + L" from server A: rtp-audio-codec-"));
        }
      }
    }
  }
  // Opus with a description it runs is taken.
  Receive(kA, LR"({"msg":"setup","rtp-audio-codec-type":"OPUS","rtp-audio-codec-params":{"FrameSize":"20","Multistream":{}}})");
  EXPECT_EQ(State().RtpFormat.GetCodecType(), media::AudioCodecType::OPUS);
  ExpectRunnableState(State(), kChannels, "Opus");
}

}  // namespace
