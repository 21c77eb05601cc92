// The two-link client against the fake server pair on loopback: link states and their events,
// one delivery of a message the server posts on both links, the bound of the messages waiting
// to be popped and what it keeps of them (state messages over volume), posting on both links,
// clean-up,
// and, on the manual clock, the attempt window, the retry waits, the reconnection after a loss,
// and the lines of messages posted while one link's connect hangs.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_server_pair.h"
#include "foundation/text/utf8.h"
#include "foundation/time/perf_counter.h"
#include "foundation/timers/simple_timer.h"
#include "link_framing.h"
#include "links/double_link/json_double_tcp_client.h"
#include "links/double_link/json_double_tcp_client_interface.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_msg/json_msg_factory_table.h"
#include "net/name_lookup.h"
#include "support/link_fixture.h"

namespace Network {
namespace {

using namespace std::chrono_literals;
using fake_servers::FakeServerPair;
using fake_servers::LinkRecord;
using fake_servers::ServerId;
using links_test::ChanEvent;

constexpr auto kWait = 10s;

// A server notice that, like some of the product's messages, also reads without "msg_id": it
// then keeps the id it took from this process's counter when it was made.
class JsonMsgNotice final : public JsonMsg {
 public:
  JsonMsgNotice() : JsonMsg(L"notice") {}
  ErrInfo Deserialize(const JSON::Value& source) override {
    if (source.FindMember(L"msg_id") != nullptr) return JsonMsg::Deserialize(source);
    return ERR_INFO("JsonMsgNotice::Deserialize");
  }
};

const JsonMsgFactoryTable& NoticeFactory() {
  static const JsonMsgFactoryTable factory{JsonMsgFactoryTable::Entry::Of<JsonMsgNotice>(L"notice")};
  return factory;
}

// The server's state messages as bare envelopes: the client tells them apart by type alone.
constexpr wchar_t kServerMode[] = L"server_mode";
constexpr wchar_t kConnect[] = L"connect";
constexpr wchar_t kSetup[] = L"setup";

template <const wchar_t* Type>
class JsonMsgBare final : public JsonMsg {
 public:
  JsonMsgBare() : JsonMsg(Type) {}
};

// A "setup" that sets only some values, or (with "whole") every value any other one sets.
class JsonMsgPartSetup final : public JsonMsg {
 public:
  JsonMsgPartSetup() : JsonMsg(kSetup) {}
  ErrInfo Deserialize(const JSON::Value& source) override {
    whole = source.FindMember(L"whole") != nullptr;
    return JsonMsg::Deserialize(source);
  }
  bool whole = false;
};

const JsonMsgFactoryTable& StateFactory() {
  static const JsonMsgFactoryTable factory{JsonMsgFactoryTable::Entry::Of<JsonMsgBare<kServerMode>>(kServerMode),
                                           JsonMsgFactoryTable::Entry::Of<JsonMsgBare<kConnect>>(kConnect),
                                           JsonMsgFactoryTable::Entry::Of<JsonMsgPartSetup>(kSetup)};
  return factory;
}

// A received message by its type and id; `whole` marks a setup sent whole.
struct Arrival {
  std::string type;
  uint32_t id = 0;
  bool whole = false;
  bool operator==(const Arrival& other) const { return type == other.type && id == other.id; }
};

std::ostream& operator<<(std::ostream& out, const Arrival& arrival) {
  return out << arrival.type << " " << arrival.id;
}

// `count` pings with the ids from `firstId` on.
std::vector<Arrival> Pings(uint32_t firstId, size_t count) {
  std::vector<Arrival> pings;
  for (size_t i = 0; i < count; ++i) pings.push_back({"ping", firstId + static_cast<uint32_t>(i)});
  return pings;
}

std::vector<Arrival> Joined(std::initializer_list<std::vector<Arrival>> parts) {
  std::vector<Arrival> all;
  for (const std::vector<Arrival>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class DoubleTcpClientFixture : public links_test::LinkFixture {
 protected:
  explicit DoubleTcpClientFixture(bool manualClock) : LinkFixture(manualClock) {}
  // The client's destruction waits for the notifications in flight; only then is the view dropped.
  ~DoubleTcpClientFixture() override {
    _client.reset();
    _clientView = nullptr;
  }

  JsonDoubleLinkConfig BothLinksOfA() const { return {LinkTo("127.0.0.1"), LinkTo("127.0.0.2")}; }

  // The callback reads the client through a pointer written once before any event, never
  // through `_client`, which the fixture resets while the socket loop may still be delivering.
  void MakeClient() {
    JsonDoubleTcpClientParams params;
    params.Name = L"Ingest.srvr.A";
    params.MessageFactory = _factory;
    params.CoalescedRequests = _coalesced;
    params.StateMessages = _states;
    params.ChannelCallback = [this](JsonMsgChanEvent event) {
      IJsonDoubleTcpClient* client = _clientView.load();
      _events.Add({0, event, client ? client->GetLinkStates() : 0});
    };
    _client = IJsonDoubleTcpClient::Create(*_loop, params);
    _clientView = _client.get();
  }

  void Setup(const JsonDoubleLinkConfig& config) {
    ErrInfo error = ERR_INFO("test");
    ASSERT_TRUE(_client->SetupConnections(error, config).IsOk()) << error.GetText();
  }

  // Both links of A up, their two events in; the recorder starts empty.
  void SetUpBothLinks() {
    StartPair();
    MakeClient();
    Setup(BothLinksOfA());
    ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 2, kWait));
    ASSERT_EQ(_client->GetLinkStates(), 3u);
    // The client may see a link up before the server has taken it in.
    ASSERT_TRUE(_pair->WaitForOpenLinks(ServerId::A, 2, kWait));
    _events.Clear();
  }

  size_t ConnectionEvents() const { return _events.Count(JsonMsgChanEvent::ConnectionState); }

  // The server's state types as the ingest names them, with the factory that reads them: the
  // newest "server_mode" or "connect" says all that a waiting one says, a "setup" only when whole.
  void UseStateMessages() {
    _factory = &StateFactory();
    const auto always = [](const JsonMsg&, const JsonMsg&) { return true; };
    const auto whole = [](const JsonMsg& newer, const JsonMsg&) {
      const auto* setup = dynamic_cast<const JsonMsgPartSetup*>(&newer);
      return setup != nullptr && setup->whole;
    };
    _states = {{kServerMode, always}, {kConnect, always}, {kSetup, whole}};
  }

  // Sends `burst` in one piece on link 0 of A and waits until the client has announced each
  // arrival (every arrival but a coalesced request is announced).
  void SendBurst(const std::vector<Arrival>& burst) {
    fake_servers::Bytes bytes;
    for (const Arrival& arrival : burst) {
      nlohmann::json message = {{"msg", arrival.type}, {"msg_id", arrival.id}};
      if (arrival.whole) message["whole"] = true;
      const fake_servers::Bytes frame = fake_servers::EncodeJsonFrame(message);
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    const size_t announced = _events.Count(JsonMsgChanEvent::IncomingMessage);
    _pair->SendRaw(ServerId::A, bytes, 0, "burst");
    ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, announced + burst.size(), kWait));
  }

  std::vector<Arrival> PopAll() {
    std::vector<Arrival> popped;
    while (JsonMsgPtr message = _client->PopIncoming()) popped.push_back({WideToUtf8(message->GetType()), message->GetMsgId()});
    return popped;
  }

  JsonDoubleTcpClient& Client() { return dynamic_cast<JsonDoubleTcpClient&>(*_client); }

  const IJsonMsgFactory* _factory = nullptr;  // the client's message factory, set before MakeClient
  std::vector<std::wstring> _coalesced;       // its coalesced request types, likewise
  std::vector<StateMessageType> _states;      // and its state message types
  std::shared_ptr<IJsonDoubleTcpClient> _client;
  std::atomic<IJsonDoubleTcpClient*> _clientView{nullptr};
};

class DoubleTcpClientTest : public DoubleTcpClientFixture {
 protected:
  DoubleTcpClientTest() : DoubleTcpClientFixture(false) {}
};

TEST_F(DoubleTcpClientTest, AMessageOnBothLinksIsQueuedOnceAndAnnouncedPerArrival) {
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  _pair->Post(ServerId::A, {{"msg", "ping"}, {"msg_id", 77}}, 0);
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, 1, kWait));
  _pair->Post(ServerId::A, {{"msg", "ping"}, {"msg_id", 77}}, 1);
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, 2, kWait));
  JsonMsgPtr message = _client->PopIncoming();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetMsgId(), 77u);
  EXPECT_EQ(message->GetType(), L"ping");
  EXPECT_FALSE(_client->PopIncoming());

  // As a real server does: one msg_id on both links, delivered once.
  const uint32_t id = _pair->Post(ServerId::A, {{"msg", "ping"}});
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, 3, kWait));
  message = _client->PopIncoming();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetMsgId(), id);
  EXPECT_FALSE(_client->PopIncoming());
}

// A server that sends faster than the owner pops: beyond kMaxIncoming waiting messages the newest
// are dropped, counted, and logged about once a second with the count left out.
TEST_F(DoubleTcpClientTest, ReceivedMessagesBeyondTheBoundAreDroppedCountedAndLoggedAboutOnceASecond) {
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  constexpr size_t kSent = IJsonDoubleTcpClient::kMaxIncoming + 100;
  fake_servers::Bytes burst;
  for (size_t i = 1; i <= kSent; ++i) {
    const fake_servers::Bytes frame = fake_servers::EncodeJsonFrame({{"msg", "ping"}, {"msg_id", 1000 + i}});
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  const auto start = std::chrono::steady_clock::now();
  _pair->SendRaw(ServerId::A, burst, 0, "burst of pings");
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, kSent, kWait));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  size_t popped = 0;
  for (JsonMsgPtr message = _client->PopIncoming(); message; message = _client->PopIncoming()) {
    EXPECT_EQ(message->GetMsgId(), 1001 + popped);  // the oldest kept, in order
    ++popped;
  }
  EXPECT_EQ(popped, IJsonDoubleTcpClient::kMaxIncoming);
  EXPECT_EQ(dynamic_cast<JsonDoubleTcpClient&>(*_client).GetDroppedIncoming(), 100u);
  const size_t lines = Log().CountContaining(L"received message \"ping\" dropped: 1000 messages wait");
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 1u + static_cast<size_t>(seconds.count()));
}

// A request that one answer serves waits once: the others of its type that come while it waits
// are counted and dropped, so that a flood of them leaves room for the message behind it.
TEST_F(DoubleTcpClientTest, ACoalescedRequestWaitsOnceAndTheMessageBehindAFloodOfThemIsKept) {
  _coalesced = {JsonMsgGetMetrics::kType};
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  constexpr size_t kRequests = IJsonDoubleTcpClient::kMaxIncoming + 100;
  fake_servers::Bytes burst;
  for (size_t i = 1; i <= kRequests; ++i) {
    const fake_servers::Bytes frame = fake_servers::EncodeJsonFrame({{"msg", "get_metrics"}, {"msg_id", 1000 + i}});
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  const fake_servers::Bytes behind = fake_servers::EncodeJsonFrame({{"msg", "ping"}, {"msg_id", 5000}});
  burst.insert(burst.end(), behind.begin(), behind.end());
  _pair->SendRaw(ServerId::A, burst, 0, "get_metrics flood, then a ping");
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, 2, kWait));
  JsonMsgPtr first = _client->PopIncoming();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetType(), JsonMsgGetMetrics::kType);
  EXPECT_EQ(first->GetMsgId(), 1001u);
  JsonMsgPtr second = _client->PopIncoming();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetType(), JsonMsgPing::kType);
  EXPECT_FALSE(_client->PopIncoming());
  auto& client = dynamic_cast<JsonDoubleTcpClient&>(*_client);
  EXPECT_EQ(client.GetCoalescedIncoming(), kRequests - 1);
  EXPECT_EQ(client.GetDroppedIncoming(), 0u);

  // Once popped, the next request of the type waits again.
  _pair->SendRaw(ServerId::A, fake_servers::EncodeJsonFrame({{"msg", "get_metrics"}, {"msg_id", 6000}}), 0,
                 "get_metrics");
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, 3, kWait));
  JsonMsgPtr again = _client->PopIncoming();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetMsgId(), 6000u);
}

// A state message replaces the newest waiting one of its type when it supersedes it and no
// other state message waits behind that one: the waiting one leaves its place and the newer goes
// last, so the order of arrival holds. A "setup" that sets only some values counts each time.
TEST_F(DoubleTcpClientTest, ANewerStateMessageReplacesTheOneItSupersedesAndTheOrderHolds) {
  UseStateMessages();
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  ASSERT_NO_FATAL_FAILURE(SendBurst({{"server_mode", 1}, {"ping", 2}, {"server_mode", 3}, {"ping", 4},
                                     {"setup", 5}, {"setup", 6}, {"setup", 7, true}, {"connect", 8},
                                     {"server_mode", 9}, {"setup", 10, true}}));
  EXPECT_EQ(PopAll(), (std::vector<Arrival>{{"ping", 2}, {"server_mode", 3}, {"ping", 4}, {"setup", 5},
                                            {"setup", 7}, {"connect", 8}, {"server_mode", 9}, {"setup", 10}}));
  EXPECT_EQ(Client().GetReplacedIncoming(), 2u);
  EXPECT_EQ(Client().GetDroppedIncoming(), 0u);

  // Once popped, the next of the type waits again.
  ASSERT_NO_FATAL_FAILURE(SendBurst({{"server_mode", 11}}));
  EXPECT_EQ(PopAll(), (std::vector<Arrival>{{"server_mode", 11}}));
}

// Received messages full of pings: a state message that comes takes the place kept for its type
// while none of it waits, else the place of the newest ping; the pings that come find no room.
// The drop line names what was dropped.
TEST_F(DoubleTcpClientTest, AFullQueueKeepsTheStateMessagesThatComeAndDropsTheNewestOtherMessage) {
  UseStateMessages();
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  constexpr size_t kPings = IJsonDoubleTcpClient::kMaxIncoming + 100;
  ASSERT_NO_FATAL_FAILURE(SendBurst(Joined({Pings(1001, kPings),
                                            {{"setup", 5000}, {"server_mode", 5001}, {"setup", 5002}},
                                            Pings(6001, 10)})));
  // A place is kept for each of the three state types; the second setup took the newest ping's.
  constexpr size_t kKept = IJsonDoubleTcpClient::kMaxIncoming - 3 - 1;
  EXPECT_EQ(PopAll(), Joined({Pings(1001, kKept), {{"setup", 5000}, {"server_mode", 5001}, {"setup", 5002}}}));
  EXPECT_EQ(Client().GetDroppedIncoming(), kPings + 10 - kKept);
  EXPECT_TRUE(Log().HasLineContaining(L"received message \"ping\" dropped: 1000 messages wait"));
}

// The room for a state message is taken from a waiting coalesced request first, then from the
// newest waiting message that is no state message. When only state messages wait, the "setup"
// that comes is dropped, but a "server_mode" still finds its place.
TEST_F(DoubleTcpClientTest, RoomForAStateMessageIsTakenFromVolumeFirstAndNeverFromState) {
  _coalesced = {JsonMsgGetMetrics::kType};
  UseStateMessages();
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  constexpr size_t kOpen = IJsonDoubleTcpClient::kMaxIncoming - 3;  // the places not kept
  ASSERT_NO_FATAL_FAILURE(SendBurst(Joined({{{"get_metrics", 900}}, Pings(1001, kOpen + 5),
                                            {{"setup", 5000}, {"setup", 5001}, {"setup", 5002}}})));
  EXPECT_EQ(PopAll(), Joined({Pings(1001, kOpen - 2), {{"setup", 5000}, {"setup", 5001}, {"setup", 5002}}}));
  // Six pings found no room; the get_metrics and the newest ping made room.
  EXPECT_EQ(Client().GetDroppedIncoming(), 8u);

  std::vector<Arrival> setups;
  for (uint32_t id = 1; id <= IJsonDoubleTcpClient::kMaxIncoming + 3; ++id) setups.push_back({"setup", 7000 + id});
  ASSERT_NO_FATAL_FAILURE(SendBurst(Joined({setups, {{"server_mode", 9000}}})));
  // Every place but those kept for "server_mode" and "connect".
  setups.resize(IJsonDoubleTcpClient::kMaxIncoming - 2);
  EXPECT_EQ(PopAll(), Joined({setups, {{"server_mode", 9000}}}));
  EXPECT_EQ(Client().GetDroppedIncoming(), 8u + 5);
}

TEST_F(DoubleTcpClientTest, SendMessagePostsOnBothLinksAndNeedsSetUp) {
  StartPair();
  MakeClient();
  EXPECT_FALSE(_client->SendMessage(std::make_shared<JsonMsgPing>()));
  Setup(BothLinksOfA());
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 2, kWait));
  auto ping = std::make_shared<JsonMsgPing>();
  EXPECT_TRUE(_client->SendMessage(ping));
  for (int link : {0, 1}) {
    auto received = _pair->WaitFor(
        ServerId::A,
        [&](const LinkRecord& r) { return r.kind == LinkRecord::Kind::Json && r.link == link && r.Type() == "ping"; },
        kWait);
    ASSERT_TRUE(received) << link;
    EXPECT_EQ(received->message["msg_id"], ping->GetMsgId());
  }
  _client->CleanupConnections();
  EXPECT_FALSE(_client->SendMessage(ping));
}

TEST_F(DoubleTcpClientTest, SendMessageSucceedsWithOneLinkInRetryWait) {
  StartPair();
  MakeClient();
  // Link 1 aims at an address where nothing listens: refused, it waits to retry.
  Setup({LinkTo("127.0.0.1"), LinkTo("127.0.0.5")});
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 1, kWait));
  ASSERT_TRUE(Log().WaitForLines(L"disconnected ID=Ingest.srvr.A.link.1", 1, kWait));
  EXPECT_TRUE(_client->SendMessage(std::make_shared<JsonMsgPing>()));
  EXPECT_EQ(_client->GetLinkStates(), 1u);
}

TEST_F(DoubleTcpClientTest, CleanupRaisesOneEventWhenALinkWasUpAndNoneOtherwise) {
  StartPair();
  MakeClient();
  Setup({LinkTo("127.0.0.1"), JsonLinkConfig{}});
  ASSERT_TRUE(_events.WaitForStates(1, kWait));
  _events.Clear();
  _client->CleanupConnections();
  const std::vector<ChanEvent> events = _events.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, JsonMsgChanEvent::ConnectionState);
  EXPECT_EQ(events[0].linkStates, 0u);
  EXPECT_EQ(_client->GetLinkStates(), 0u);
  EXPECT_FALSE(_client->IsConnected(3));
  // The server sees the links go; their late notifications raise nothing.
  ASSERT_TRUE(_pair->WaitForOpenLinks(ServerId::A, 0, kWait));

  _pair->GoDown(ServerId::A);
  _pair->Sync();
  Setup({LinkTo("127.0.0.1"), JsonLinkConfig{}});
  ASSERT_TRUE(Log().WaitForLines(L"disconnected ID=Ingest.srvr.A.link.0", 1, kWait));
  _client->CleanupConnections();
  _client->CleanupConnections();
  EXPECT_EQ(_events.Events().size(), 1u);
}

TEST_F(DoubleTcpClientTest, AResetClearsTheLinksAtOnce) {
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  const uint64_t reset = GetPerfCounter();
  _pair->ResetLinks(ServerId::A);
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 2, kWait));
  EXPECT_EQ(_client->GetLinkStates(), 0u);
  // Well before any retry could bring a link back.
  EXPECT_LT(_events.Events().back().time - reset, MillisecondsToPerfTicks(1000));
}

// A server given by name is looked up on the process's lookup thread: a resolver that hangs holds
// up no timer of the process, and the link connects once the name is known.
TEST_F(DoubleTcpClientTest, AServerNameIsLookedUpOffTheTimerThread) {
  StartPair();
  std::mutex mutex;
  std::condition_variable answered;
  bool release = false;
  std::vector<std::wstring> asked;
  ScopedNameLookupOverride resolver([&](const std::wstring& host, int port) {
    std::unique_lock<std::mutex> lock(mutex);
    asked.push_back(host);
    answered.wait(lock, [&] { return release; });
    return SockAddr(L"127.0.0.1", port);
  });
  MakeClient();
  JsonLinkConfig byName = LinkTo("127.0.0.1");
  byName.ServerAddress = L"server-a.test";
  Setup({byName, JsonLinkConfig{}});

  // The lookup hangs; another timer of the process still runs when due.
  std::mutex timerMutex;
  std::condition_variable timerRan;
  bool ran = false;
  cmn::SimpleTimerCb probe([&] {
    std::lock_guard<std::mutex> lock(timerMutex);
    ran = true;
    timerRan.notify_all();
  });
  probe.Start(600);  // past two ticks of the client's link check
  {
    std::unique_lock<std::mutex> lock(timerMutex);
    EXPECT_TRUE(timerRan.wait_for(lock, kWait, [&] { return ran; }));
  }
  EXPECT_FALSE(_client->IsConnected(1));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(asked, std::vector<std::wstring>{L"server-a.test"});
    release = true;
  }
  answered.notify_all();
  ASSERT_TRUE(_events.WaitForStates(1, kWait));
}

// Nor does it read as up in the other link's event, which may come before its first attempt.
TEST_F(DoubleTcpClientTest, ALinkWithoutServerAddressNeverConnects) {
  StartPair();
  MakeClient();
  Setup({LinkTo("127.0.0.1"), JsonLinkConfig{}});
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 1, kWait));
  for (const ChanEvent& event : _events.Events()) EXPECT_EQ(event.linkStates, 1u);
  EXPECT_FALSE(Log().HasLineContaining(L"keep trying"));
  EXPECT_FALSE(_client->IsConnected(2));
}

// The same client on the manual clock: every deadline is seen at the next 250 ms tick.
class DoubleTcpClientClockTest : public DoubleTcpClientFixture {
 protected:
  static constexpr uint64_t kTicksPerMs = 10'000;

  DoubleTcpClientClockTest() : DoubleTcpClientFixture(true) {}

  // Steps the clock 250 ms at a time until `done` or `ms` have passed; true when done. Name
  // lookups run in real time: each step waits for those it started.
  bool RunUntil(const std::function<bool()>& done, uint64_t ms) {
    for (uint64_t passed = 0; passed < ms; passed += 250) {
      if (done()) return true;
      links_test::StepClock(*_clock, 250);
      WaitForNameLookups();
    }
    return done();
  }
  void Run(uint64_t ms) {
    RunUntil([] { return false; }, ms);
  }
  // Milliseconds between the link's successive connect attempts.
  std::vector<uint64_t> AttemptGapsMs(const std::wstring& linkId) const {
    const std::vector<uint64_t> times = Log().TimesOf(L"init connection ID=" + linkId + L" ");
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back((times[i] - times[i - 1]) / kTicksPerMs);
    return gaps;
  }
};

TEST_F(DoubleTcpClientClockTest, WithoutListenerALinkIsTriedAboutEveryThreeSeconds) {
  StartPair();
  _pair->GoDown(ServerId::A);
  _pair->Sync();
  MakeClient();
  Setup({LinkTo("127.0.0.1"), JsonLinkConfig{}});
  // A refused connect starts without error: no "keep trying" line.
  EXPECT_FALSE(Log().HasLineContaining(L"keep trying"));
  Run(12'000);
  const std::vector<uint64_t> gaps = AttemptGapsMs(L"Ingest.srvr.A.link.0");
  ASSERT_GE(gaps.size(), 3u);
  for (uint64_t gap : gaps) {
    EXPECT_GE(gap, 2500u);
    EXPECT_LE(gap, 3500u);
  }
  EXPECT_EQ(_client->GetLinkStates(), 0u);
  EXPECT_EQ(_events.Events().size(), 0u);
}

TEST_F(DoubleTcpClientClockTest, ALinkThatFailsAtOnceIsTriedAboutEveryFiveSeconds) {
  StartPair();
  MakeClient();
  // The name does not resolve; its lookup answers at once (the system's resolver may be slow).
  ScopedNameLookupOverride resolver([](const std::wstring&, int) { return SockAddr(); });
  JsonLinkConfig nowhere;
  nowhere.ServerAddress = L"no-such-server.invalid";
  nowhere.TcpPort = 15352;
  // A port beyond 16 bits fails at once too, instead of reaching another port.
  JsonLinkConfig badPort = LinkTo("127.0.0.1");
  badPort.TcpPort = 65536 + _pair->Port(ServerId::A);
  Setup({nowhere, badPort});
  Run(16'000);
  EXPECT_TRUE(Log().HasLineContaining(L"Can not resolve server address \"no-such-server.invalid\""));
  EXPECT_TRUE(Log().HasLineContaining(L"Invalid TCP port "));
  // The name's attempts follow their lookups by up to a tick.
  for (const auto& [link, latest] : {std::pair{L"Ingest.srvr.A.link.0", 5250u}, {L"Ingest.srvr.A.link.1", 5250u}}) {
    const std::vector<uint64_t> gaps = AttemptGapsMs(link);
    ASSERT_GE(gaps.size(), 2u) << WideToUtf8(link);
    for (uint64_t gap : gaps) {
      EXPECT_GE(gap, 4750u) << WideToUtf8(link);
      EXPECT_LE(gap, latest) << WideToUtf8(link);
    }
  }
}

TEST_F(DoubleTcpClientClockTest, LinkStatesRiseWithOneEventPerChange) {
  StartPair();
  _pair->GoDown(ServerId::B);
  _pair->Sync();
  MakeClient();
  EXPECT_EQ(_client->GetLinkStates(), 0u);
  // Link 1 goes to B, which is down until link 0 is up.
  Setup({LinkTo("127.0.0.1"), LinkTo("127.0.0.3")});
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 1, kWait));
  _pair->ComeBack(ServerId::B);
  _pair->Sync();
  const size_t attempts = Log().TimesOf(L"init connection ID=Ingest.srvr.A.link.1").size();
  ASSERT_TRUE(RunUntil([&] { return Log().TimesOf(L"init connection ID=Ingest.srvr.A.link.1").size() > attempts; },
                       4'000));
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 2, kWait));
  const std::vector<ChanEvent> events = _events.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].linkStates, 1u);
  EXPECT_EQ(events[1].linkStates, 3u);
  EXPECT_TRUE(_client->IsConnected(1));
  EXPECT_TRUE(_client->IsConnected(2));
  EXPECT_FALSE(_client->IsConnected(0));
}

TEST_F(DoubleTcpClientClockTest, ALostLinkComesBackNoSoonerThanTheRetryWait) {
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  const uint64_t lost = GetPerfCounter();
  _pair->ResetLinks(ServerId::A);
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 2, kWait));
  // Both links try again at the same tick; the connects complete in real time.
  const size_t attempts = Log().TimesOf(L"init connection ID=").size();
  ASSERT_TRUE(RunUntil([&] { return Log().TimesOf(L"init connection ID=").size() == attempts + 2; }, 6'000));
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 4, kWait));
  EXPECT_EQ(_client->GetLinkStates(), 3u);
  for (const ChanEvent& event : _events.Events()) {
    if (event.time > lost && event.linkStates != 0) {
      EXPECT_GE((event.time - lost) / kTicksPerMs, 2500u);
    }
  }
}

// A copy that arrives within the filter's window after both links were down is delivered again:
// the duplicate filter forgets everything when the last link goes. Link 1 (to B) comes up half a
// second after link 0 (to A) fell.
TEST_F(DoubleTcpClientClockTest, BothLinksDownForgetTheMessageIds) {
  StartPair();
  _pair->GoDown(ServerId::B);
  _pair->Sync();
  MakeClient();
  Setup({LinkTo("127.0.0.1"), LinkTo("127.0.0.3")});
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 1, kWait));
  ASSERT_TRUE(_pair->WaitForOpenLinks(ServerId::A, 1, kWait));
  // Link 1 was refused and waits until 3000 ms after set-up.
  for (int step = 0; step < 10; ++step) links_test::StepClock(*_clock, 250);
  _pair->Post(ServerId::A, {{"msg", "ping"}, {"msg_id", 900}});
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, 1, kWait));
  ASSERT_TRUE(_client->PopIncoming());
  _pair->ResetLinks(ServerId::A);
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 2, kWait));
  _pair->ComeBack(ServerId::B);
  _pair->Sync();
  links_test::StepClock(*_clock, 250);
  links_test::StepClock(*_clock, 250);
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::ConnectionState, 3, kWait));
  ASSERT_EQ(_client->GetLinkStates(), 2u);
  ASSERT_TRUE(_pair->WaitForOpenLinks(ServerId::B, 1, kWait));
  _pair->Post(ServerId::B, {{"msg", "ping"}, {"msg_id", 900}});
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, 2, kWait));
  JsonMsgPtr again = _client->PopIncoming();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetMsgId(), 900u);
}

// A message that came without "msg_id" holds an id from this process's counter, a number the
// server's own ids reach sooner or later: it is delivered each time it comes and never makes the
// server's message of that number look like a copy. Real copies are still filtered. The clock
// stands still, so every id stays within the filter's window.
TEST_F(DoubleTcpClientClockTest, AMessageWithoutIdNeverHidesALaterOne) {
  _factory = &NoticeFactory();
  ASSERT_NO_FATAL_FAILURE(SetUpBothLinks());
  const fake_servers::Bytes noticeWithoutId = fake_servers::EncodeJsonFrame({{"msg", "notice"}});
  std::vector<uint32_t> takenIds;
  for (int link : {0, 1, 0}) {
    _pair->SendRaw(ServerId::A, noticeWithoutId, link);
    ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, takenIds.size() + 1, kWait));
    JsonMsgPtr notice = _client->PopIncoming();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->GetType(), L"notice");
    takenIds.push_back(notice->GetMsgId());
  }
  EXPECT_FALSE(_client->PopIncoming());

  // The server's ids run over the numbers the notices took and a few beyond.
  const uint32_t first = *std::min_element(takenIds.begin(), takenIds.end());
  const uint32_t last = *std::max_element(takenIds.begin(), takenIds.end()) + 3;
  std::vector<uint32_t> posted;
  for (uint32_t id = first; id <= last; ++id) {
    posted.push_back(_pair->Post(ServerId::A, {{"msg", "ping"}, {"msg_id", id}}, static_cast<int>(id % 2)));
  }
  EXPECT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, takenIds.size() + posted.size(), kWait));
  std::vector<uint32_t> handled;
  while (JsonMsgPtr ping = _client->PopIncoming()) handled.push_back(ping->GetMsgId());
  std::sort(handled.begin(), handled.end());  // the two links do not keep each other's order
  EXPECT_EQ(handled, posted);

  // A notice with its id on both links is a copy, delivered once.
  _pair->Post(ServerId::A, {{"msg", "notice"}, {"msg_id", 4'000'000'000u}});
  ASSERT_TRUE(_events.WaitForCount(JsonMsgChanEvent::IncomingMessage, takenIds.size() + posted.size() + 2, kWait));
  JsonMsgPtr notice = _client->PopIncoming();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->GetMsgId(), 4'000'000'000u);
  EXPECT_FALSE(_client->PopIncoming());
}

// A listener whose accept queue is full: a new connect is never answered, so it stays pending.
class StalledListener {
 public:
  StalledListener() {
    _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000009);  // 127.0.0.9
    socklen_t size = sizeof address;
    if (bind(_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(_listener, 0) != 0 ||
        getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("stalled listener");
    }
    _port = ntohs(address.sin_port);
    _filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(_filler, reinterpret_cast<sockaddr*>(&address), size) != 0) throw std::runtime_error("filler");
  }
  ~StalledListener() {
    close(_filler);
    close(_listener);
  }
  uint16_t Port() const { return _port; }

 private:
  int _listener = -1;
  int _filler = -1;
  uint16_t _port = 0;
};

TEST_F(DoubleTcpClientClockTest, AnAttemptThatDoesNotConnectIsAbandonedAfterTheWindow) {
  StalledListener stalled;
  MakeClient();
  JsonLinkConfig link;
  link.ServerAddress = L"127.0.0.9";
  link.TcpPort = stalled.Port();
  Setup({link, JsonLinkConfig{}});
  Run(250);
  EXPECT_EQ(Log().TimesOf(L"disconnected ID=").size(), 0u) << "the connect must still be pending";
  Run(9'250);
  const std::vector<uint64_t> gaps = AttemptGapsMs(L"Ingest.srvr.A.link.0");
  ASSERT_GE(gaps.size(), 2u);
  for (uint64_t gap : gaps) EXPECT_EQ(gap, 3000u);
  EXPECT_EQ(_events.Events().size(), 0u);
}

// While link 1's connect hangs, every message is posted on both links and refused on link 1.
// With every log line of the links on, 50 messages write one line where the post failed (the
// link's, which carries the socket's error text) and one where the socket refused it; the caller
// is told of the success on link 0 as before. The clock stands still, so the attempt never ends.
TEST_F(DoubleTcpClientClockTest, MessagesRefusedByAHangingConnectWriteALineEach) {
  Log().SetLogStreamState(L"NetManager", true);
  Log().SetLogStreamState(L"JsonTcpManager", true);
  _loop = links_test::MakeLoop();  // logs verbosely: the streams are on before it is made
  StartPair();
  StalledListener stalled;
  MakeClient();
  JsonLinkConfig hanging;
  hanging.ServerAddress = L"127.0.0.9";
  hanging.TcpPort = stalled.Port();
  Setup({LinkTo("127.0.0.1"), hanging});
  ASSERT_TRUE(_events.WaitForStates(1, kWait));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(_client->SendMessage(std::make_shared<JsonMsgPing>()));
  EXPECT_EQ(Log().CountContaining(L"==> post error: "), 1u);
  EXPECT_EQ(Log().CountContaining(L"send failure; socket is not connected yet"), 1u);
  // The refusal's own text, in the link's line only: no dropped result adds one of its own.
  EXPECT_EQ(Log().CountContaining(L"TCP send failure : Socket is not connected yet"), 1u);
  EXPECT_EQ(_client->GetLinkStates(), 1u);
}

}  // namespace
}  // namespace Network
