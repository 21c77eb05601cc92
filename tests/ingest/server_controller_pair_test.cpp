// The server message controller in a running ingest brain with its real links client, against
// the fake server pair on loopback (A on 127.0.0.1 and 127.0.0.2, B on 127.0.0.3 and 127.0.0.4,
// plain TCP on free ports): what the servers receive, the state record the controller keeps,
// the switch to B when A goes down, the set-up and metrics requests of the active server only,
// garbage from a server that changes nothing, every type of the product catalogue, filled and
// malformed, read or dropped without the state changing, and the playback log across a "connect"
// at another rate.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brain/brain_events.h"
#include "fake_server_pair.h"
#include "foundation/json/json_parse.h"
#include "foundation/text/utf8.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_debug_data.h"
#include "ingest/records/ingest_state_info.h"
#include "ingest/records/user_preferences.h"
#include "links/json_msg/common_msgs.h"
#include "malformed_messages.h"
#include "protocol/messages/msg_factories.h"
#include "storage/filer/record_file_names.h"
#include "storage/typed_value.h"
#include "support/audio_log_files.h"
#include "support/controller_log_prefix.h"
#include "support/counting_debug_log.h"
#include "support/product_catalogue_samples.h"
#include "support/temp_folder.h"
#include "support/connection_info_file.h"
#include "support/test_brain_params.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using fake_servers::LinkRecord;
using fake_servers::ServerId;
using QorIngest::IngestStateInfo;

using ingest_test::kControllerLogPrefix;

// A link state in a "connections_state" message: 1 connected, 0 disconnected.
bool LinkStatesAre(const LinkRecord& record, int a0, int a1, int b0, int b1) {
  if (record.Type() != "connections_state") return false;
  const nlohmann::json& m = record.message;
  return m.value("ConnectionStateA1", -1) == a0 && m.value("ConnectionStateA2", -1) == a1 &&
         m.value("ConnectionStateB1", -1) == b0 && m.value("ConnectionStateB2", -1) == b1;
}

bool AllLinksUp(const IngestStateInfo& state) {
  return state.ConnectionStateA0 == ConnectionState::Connected &&
         state.ConnectionStateA1 == ConnectionState::Connected &&
         state.ConnectionStateB0 == ConnectionState::Connected && state.ConnectionStateB1 == ConnectionState::Connected;
}

class ServerControllerPairTest : public ::testing::Test {
 protected:
  ServerControllerPairTest() {
    _log.Log().SetLoggingLevel(4);
    _log.Log().SetLogStreamState(L"IngestServerMessageController", true);
  }

  ~ServerControllerPairTest() override {
    if (_brain != nullptr) {
      _brain->Stop();
      _brain->Deinit();
    }
  }

  // Starts the pair, stores the connection info that names it and starts the brain; returns
  // once all four links are up.
  void Start() {
    fake_servers::PairOptions options;
    options.a = {{"127.0.0.1", "127.0.0.2"}, 0, false};
    options.b = {{"127.0.0.3", "127.0.0.4"}, 0, false};
    _pair = std::make_unique<fake_servers::FakeServerPair>(options);
    _pair->Start();
    ingest_test::WriteConnectionInfoFile(_temp.Path(), {.serverA1 = "127.0.0.1",
                                                        .serverA2 = "127.0.0.2",
                                                        .portA = _pair->Port(ServerId::A),
                                                        .serverB1 = "127.0.0.3",
                                                        .serverB2 = "127.0.0.4",
                                                        .portB = _pair->Port(ServerId::B)});
    _brain = std::make_unique<QorIngest::IngestBrain>(
        ingest_test::TestBrainParams(_temp.Path()));
    ASSERT_TRUE(_brain->Init().IsOk());
    ASSERT_TRUE(_brain->Start().IsOk());
    ASSERT_TRUE(WaitForState(AllLinksUp)) << "the four links did not come up:\n" << LogText();
  }


  IngestStateInfo State() {
    std::shared_ptr<const QorIngest::IngestStateInfoValue> value;
    _brain->DoVoidFuncSync([&] {
      value = Storage::GetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(), L"IngestStateInfo");
    });
    return value != nullptr ? value->GetRecord() : IngestStateInfo{};
  }

  // Every line the log took, for a failure's message.
  std::string LogText() const {
    std::string text;
    for (const auto& line : _log.Shared()->Lines()) text += WideToUtf8(line.text) + "\n";
    return text;
  }

  // Waits until the stored state holds, at most 30 s: a link whose first attempt misses its
  // window in a loaded sanitizer build tries again 2.5 s later.
  bool WaitForState(const std::function<bool(const IngestStateInfo&)>& holds) {
    return test_support::WaitFor([&] { return holds(State()); }, 30s);
  }

  // Waits until the controller has handled `count` messages of `type` from the server: its
  // receive line is written on the brain thread while it handles the message.
  bool WaitForHandled(const std::string& type, ServerId server, size_t count = 1) {
    const std::wstring line = kControllerLogPrefix + L"<-- recv msg \"" + Utf8ToWide(type) + L"\" from server " +
                              (server == ServerId::A ? L"A" : L"B");
    if (!_log.Shared()->WaitForContaining(line, count, 10s)) return false;
    _brain->DoVoidFuncSync([] {});
    return true;
  }

  size_t SentLines(const std::wstring& type, const wchar_t* server) const {
    return _log.Shared()->CountContaining(kControllerLogPrefix + L"--> send msg \"" + type + L"\" to server " + server);
  }

  // The server's template of the message with some members replaced.
  nlohmann::json Message(ServerId server, const std::string& type, const nlohmann::json& members = {}) const {
    nlohmann::json message = fake_servers::MakeServerMessage(type, server, _pair->Offer());
    if (members.is_object()) message.update(members);
    return message;
  }

  // The stored records that give the brain's audio its devices (the emulation devices: "Sinus"
  // captures a 1 kHz tone, "Null" plays) and its playback log under `logFolder` in `codec`.
  void WriteAudioRecords(const std::filesystem::path& logFolder, media::AudioCodecType codec) {
    QorIngest::UserPreferencesValue preferences;
    preferences.InputAudioDevice = {L"Sinus", ::AudioDeviceDirection::Capture, ::AudioDriverType::Emulation};
    preferences.OutputAudioDevice = {L"Null", ::AudioDeviceDirection::Playback, ::AudioDriverType::Emulation};
    QorIngest::IngestDebugDataValue debug;
    debug.LogAudioOutput = true;
    debug.AudioLogPath = Utf8ToWide(logFolder.string());
    debug.AudioLogCodec = codec;
    std::filesystem::create_directories(logFolder);
    const std::filesystem::path storage = _temp.Path() / "storage";
    std::filesystem::create_directories(storage);
    for (const Storage::ValueBase* value : std::initializer_list<const Storage::ValueBase*>{&preferences, &debug}) {
      std::string text;
      const std::wstring type(value->GetTypeName());
      ASSERT_TRUE(value->ToEntryText(text, type).IsOk());
      std::ofstream(storage / WideToUtf8(Storage::MakeValueFileName(type, type)), std::ios::binary) << text;
    }
  }

  test_support::TempFolder _temp{"server-pair"};
  ScopedCountingDebugLog _log;
  std::unique_ptr<fake_servers::FakeServerPair> _pair;
  std::unique_ptr<QorIngest::IngestBrain> _brain;
};

TEST_F(ServerControllerPairTest, EachLinkLogsInAndBothServersHearOfEveryLinkChange) {
  Start();

  // Every link of each server carries a login (a second link that comes up logs in again), and
  // a login holds exactly these keys; loopback has no hardware address.
  const std::set<std::string> keys = {
      "build-date",        "build-ver",         "capabilities",      "device-name",        "errors",
      "fp-firmware",       "guid",              "hw-firmware",       "login",              "msg",
      "msg_id",            "num-chans",         "password",          "peer-id",            "peer-type",
      "protocol-version",  "rtp-addr",          "rtp-addr2",         "rtp-port",           "rtp-sync-protocol-version",
      "sampling-rate",     "tcp-addr-server-a", "tcp-addr-server-a2", "tcp-addr-server-b", "tcp-addr-server-b2",
      "tcp-port-server-a", "tcp-port-server-b"};
  const std::string guid = WideToUtf8(State().guid);
  for (ServerId server : {ServerId::A, ServerId::B}) {
    SCOPED_TRACE(fake_servers::Letter(server));
    // Each link's own copy of the last report: its login came before it.
    for (int link : {0, 1}) {
      ASSERT_TRUE(_pair->WaitFor(
          server, [link](const LinkRecord& r) { return r.link == link && LinkStatesAre(r, 1, 1, 1, 1); }, 5s));
    }
    std::set<uint64_t> connections;
    std::set<uint64_t> loggedIn;
    for (const LinkRecord& record : _pair->Records(server)) {
      if (record.kind == LinkRecord::Kind::Connected) connections.insert(record.connection);
      if (!record.received || record.Type() != "login") continue;
      loggedIn.insert(record.connection);
      std::set<std::string> got;
      for (const auto& item : record.message.items()) got.insert(item.key());
      EXPECT_EQ(got, keys) << record.message.dump();
      EXPECT_EQ(record.message.value("guid", ""), guid);
      EXPECT_EQ(record.message.value("tcp-addr-server-b2", ""), "127.0.0.4");
    }
    EXPECT_EQ(connections.size(), 2u);
    EXPECT_EQ(loggedIn, connections);
  }

  // A goes down: the state record and B learn of it, and A's links come back by themselves.
  const size_t seenByA = _pair->RecordCount(ServerId::A);
  _pair->GoDown(ServerId::A);
  ASSERT_TRUE(WaitForState([](const IngestStateInfo& s) {
    return s.ConnectionStateA == ConnectionState::Disconnected && s.ConnectionStateB == ConnectionState::Connected;
  }));
  EXPECT_TRUE(_pair->WaitFor(ServerId::B, [](const LinkRecord& r) { return LinkStatesAre(r, 0, 0, 1, 1); }, 5s));
  EXPECT_EQ(State().OverallConnState, ConnectionState::Connected);
  _pair->ComeBack(ServerId::A);
  EXPECT_TRUE(_pair->WaitForMessage(ServerId::A, "login", 10s, seenByA).has_value());
  EXPECT_TRUE(WaitForState(AllLinksUp)) << "A's links did not both come back:\n" << LogText();
}

TEST_F(ServerControllerPairTest, WhenALeavesBTakesOverTheStreamAndTheMinutesMetrics) {
  Start();
  _pair->Post(ServerId::A, Message(ServerId::A, "server_mode"));
  _pair->Post(ServerId::A, Message(ServerId::A, "connect"));
  ASSERT_TRUE(WaitForState([](const IngestStateInfo& s) {
    return s.RtpA == QorIngest::RtpPeerInfo{L"127.0.0.1", L"127.0.0.2", uint16_t{5004}};
  }));
  EXPECT_EQ(State().ActiveServer, Redundancy::ServerId::A);

  // A's links close; B says it is active and connects.
  _pair->GoDown(ServerId::A);
  ASSERT_TRUE(
      WaitForState([](const IngestStateInfo& s) { return s.ConnectionStateA == ConnectionState::Disconnected; }));
  const nlohmann::json connect = Message(ServerId::B, "connect", {{"rtp-port", 5006}, {"sampling-rate", 44100}});
  _pair->Post(ServerId::B, Message(ServerId::B, "server_mode"));
  _pair->Post(ServerId::B, connect);
  ASSERT_TRUE(WaitForState([](const IngestStateInfo& s) {
    return s.ActiveServer == Redundancy::ServerId::B &&
           s.RtpB == QorIngest::RtpPeerInfo{L"127.0.0.3", L"127.0.0.4", uint16_t{5006}};
  }));
  const IngestStateInfo state = State();
  EXPECT_EQ(state.RtpFormat.GetSampleFreq(), 44100u);
  EXPECT_EQ(state.GetActiveRtpPeer(), &state.RtpB);

  // The same connect again stores nothing.
  const size_t stores = _log.Shared()->CountContaining(L": State=");
  _pair->Post(ServerId::B, connect);
  ASSERT_TRUE(WaitForHandled("connect", ServerId::B, 2));
  EXPECT_EQ(_log.Shared()->CountContaining(L": State="), stores);

  // The next minute's metrics go to B.
  const size_t seenByB = _pair->RecordCount(ServerId::B);
  _brain->Send(std::make_shared<Sync::NewMinuteEvent>(0));
  const auto metrics = _pair->WaitForMessage(ServerId::B, "metrics", 5s, seenByB);
  ASSERT_TRUE(metrics.has_value());
  EXPECT_TRUE(metrics->message.at("Metrics").is_array());
  EXPECT_EQ(SentLines(L"metrics", L"A"), 0u);
}

// The operator's road: while the playback log runs (MP3, the log's default codec), the active
// server's "connect" moves the stream from 48 to 16 kHz. Its "rtp-port" is the ingest's own, so
// the ingest plays what it captures, the "Sinus" device's 1 kHz tone. The log ends its 48 kHz
// file and writes on in a new one at 16 kHz (more files only where a minute begins on the way):
// ffprobe reads each file's rate, and the tone decoded at that rate is 1 kHz at both rates
// (under a 48 kHz header the 16 kHz audio reads 3 kHz).
TEST_F(ServerControllerPairTest, AConnectAtAnotherRateStartsANewPlaybackLogFileAtThatRate) {
  constexpr double kToneHz = 1000;
  constexpr uint16_t kSelfRtpPort = 16777;  // the connection info's "SelfRtpPort"
  constexpr uint32_t kRates[] = {48000, 16000};
  const std::filesystem::path logs = _temp.Path() / "audio-log";
  WriteAudioRecords(logs, media::AudioCodecType::MP3);
  Start();
  _pair->Post(ServerId::A, Message(ServerId::A, "server_mode"));
  for (size_t i = 0; i < std::size(kRates); ++i) {
    _pair->Post(ServerId::A, Message(ServerId::A, "connect", {{"rtp-port", kSelfRtpPort}, {"sampling-rate", kRates[i]}}));
    ASSERT_TRUE(WaitForState([&](const IngestStateInfo& s) { return s.RtpFormat.GetSampleFreq() == kRates[i]; }));
    // The file of this rate is begun at its first block of played audio; the tone follows.
    ASSERT_TRUE(ingest_test::WaitForLoggedTone(logs, "Playback", i, kToneHz, 20s));
  }
  // The brain's stop finishes the log's file.
  _brain->Stop();
  _brain->Deinit();
  _brain.reset();

  const std::vector<ingest_test::LoggedTone> runs =
      ingest_test::ReadLoggedTones(ingest_test::AudioLogFiles(logs, "Playback"));
  ASSERT_EQ(runs.size(), std::size(kRates)) << ingest_test::Describe(runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].rate, kRates[i]);
    EXPECT_NEAR(runs[i].frequency, kToneHz, kToneHz * 0.02) << runs[i].rate;
  }
}

TEST_F(ServerControllerPairTest, OnlyTheActiveServersSetUpAndRequestsCountAndGarbageIsDropped) {
  Start();
  ASSERT_EQ(State().ActiveServer, Redundancy::ServerId::A);

  // From the standby: logged and ignored.
  _pair->Post(ServerId::B, Message(ServerId::B, "setup", {{"max-chans", 2}, {"gain-in-0", 0.25}}));
  _pair->Post(ServerId::B, Message(ServerId::B, "get_metrics"));
  ASSERT_TRUE(WaitForHandled("get_metrics", ServerId::B));
  EXPECT_TRUE(_log.Shared()->HasLineContaining(
      kControllerLogPrefix + L"-!!- msg \"setup\" from server B (standby): ignored (handling for active only)"));
  EXPECT_TRUE(State().InputGains.empty());
  EXPECT_EQ(SentLines(L"metrics", L"B"), 0u);

  // From the active server, after a text that is no JSON and a message of no known type.
  const std::string broken = "{\"msg\": \"setup\", \"gain-in-0\": ";
  fake_servers::Bytes frame(broken.begin(), broken.end());
  frame.push_back(0);
  _pair->SendRaw(ServerId::A, frame, -1, "broken JSON");
  _pair->Post(ServerId::A, {{"msg", "no_such_message"}});
  _pair->Post(ServerId::A, Message(ServerId::A, "setup", {{"max-chans", 2}, {"gain-in-0", 0.5}}));
  ASSERT_TRUE(WaitForState([](const IngestStateInfo& s) { return s.InputGains == std::vector<float>{0.5f}; }));

  const size_t seenByA = _pair->RecordCount(ServerId::A);
  _pair->Post(ServerId::A, Message(ServerId::A, "get_metrics"));
  const auto metrics = _pair->WaitForMessage(ServerId::A, "metrics", 5s, seenByA);
  ASSERT_TRUE(metrics.has_value());
  const int64_t now = Network::JsonMsgMetrics::CurrentClientTime();
  EXPECT_LE(std::llabs(now - metrics->message.value("ClientTime", int64_t{0})), 1'000'000);
  EXPECT_TRUE(metrics->message.at("Metrics").is_array());

  // A's two links stayed up throughout.
  for (const LinkRecord& record : _pair->Records(ServerId::A)) {
    EXPECT_NE(record.kind, LinkRecord::Kind::Closed) << record.note;
  }
  EXPECT_EQ(_pair->OpenLinks(ServerId::A), 2u);
}

TEST_F(ServerControllerPairTest, EveryCatalogueTypeIsReadOrDroppedAndOnlyTheCoreTypesChangeTheState) {
  Start();
  const IngestStateInfo before = State();
  const size_t stores = _log.Shared()->CountContaining(L": State=");
  const size_t drops = _log.Shared()->CountContaining(L"Can not create JsonMsg");

  // The active server sends every type the controller does not act on, filled and in each
  // malformed form, on one link so that each arrives once. Which of them read is the product
  // factory's affair, tested with the messages; here each must be delivered or dropped.
  const std::set<std::string> core = {"login", "server_mode", "connections_state", "connect", "setup"};
  const auto reads = [](nlohmann::json message) {
    message["msg_id"] = 1;
    JSON::Value json;
    return JSON::ParseText(Utf8ToWide(message.dump()), json) &&
           Network::JsonMsg::CreateFromJson(json, &Network::Quorvel::JsonMsgFactory(), nullptr) != nullptr;
  };
  std::map<std::string, size_t> delivered;
  size_t unreadable = 0;
  for (const test_support::CatalogueSample& sample : test_support::kCatalogueSamples) {
    const std::string type(sample.type);
    if (core.count(type) != 0) continue;
    nlohmann::json filled = nlohmann::json::parse(sample.text);
    filled.erase("msg_id");  // the server numbers them
    std::vector<nlohmann::json> forms = fake_servers::MalformedForms(filled);
    forms.insert(forms.begin(), filled);
    for (const nlohmann::json& form : forms) {
      if (reads(form)) {
        ++delivered[type];
      } else {
        ++unreadable;
      }
      _pair->Post(ServerId::A, form, 0);
    }
  }
  EXPECT_GT(unreadable, 0u);
  EXPECT_EQ(delivered.size(), 53u) << "a filled message of each type reads";

  // A metrics request after them all: once it is answered, every message before it was handled.
  const size_t seen = _pair->RecordCount(ServerId::A);
  _pair->Post(ServerId::A, Message(ServerId::A, "get_metrics"), 0);
  ASSERT_TRUE(_pair->WaitForMessage(ServerId::A, "metrics", 10s, seen).has_value()) << LogText();
  _brain->DoVoidFuncSync([] {});
  EXPECT_EQ(_log.Shared()->CountContaining(L": State="), stores);
  EXPECT_TRUE(State() == before);

  for (const auto& [type, count] : delivered) {
    EXPECT_EQ(_log.Shared()->CountContaining(kControllerLogPrefix + L"<-- recv msg \"" + Utf8ToWide(type) + L"\" from server A"),
              count)
        << type;
  }
  // The unreadable ones are dropped, each counted: their line comes about once a second, so a
  // server cannot spend the log's budget.
  const size_t dropLines = _log.Shared()->CountContaining(L"Can not create JsonMsg") - drops;
  EXPECT_GE(dropLines, 1u);
  EXPECT_LT(dropLines, unreadable);

  // The verbose message log masks both passwords of the authorisation.
  EXPECT_TRUE(_log.Shared()->HasLineContaining(
      LR"("Login":"operator","NeedAuthorize":true,"NeedChangePassword":true,"NewPassword":"*****","Password":"*****")"));
  EXPECT_FALSE(_log.Shared()->HasLineContaining(L"old secret"));
  EXPECT_FALSE(_log.Shared()->HasLineContaining(L"new secret"));

  // The core types, filled, still act.
  for (const test_support::CatalogueSample& sample : test_support::kCatalogueSamples) {
    if (core.count(std::string(sample.type)) == 0) continue;
    nlohmann::json filled = nlohmann::json::parse(sample.text);
    filled.erase("msg_id");
    _pair->Post(ServerId::A, filled, 0);
  }
  // The connect names A with its PCM offer, the set-up after it moves the stream to Opus.
  ASSERT_TRUE(WaitForState([](const IngestStateInfo& s) {
    return s.RtpA.PeerRtpPort == uint16_t{5004} && s.RtpFormat.GetCodecType() == media::AudioCodecType::OPUS;
  })) << LogText();
  EXPECT_GT(_log.Shared()->CountContaining(L": State="), stores);

  for (const LinkRecord& record : _pair->Records(ServerId::A)) {
    EXPECT_NE(record.kind, LinkRecord::Kind::Closed) << record.note;
  }
  EXPECT_EQ(_pair->OpenLinks(ServerId::A), 2u);
}

}  // namespace
