// Two JSON link managers, a server that listens and a client that connects, over plain TCP and
// over TLS, on the manual clock: requests answered, failed by an "error" reply or timed out
// after ten seconds (the late reply then being a message), binary frames through packet pipes
// both ways, attachments, the "idle" keep-alive and the cut of silent peers, the ten-second
// release of closed links; and the manager's own rules (time-out halving, accepts only while
// started, a failed open).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "links/packet_pipe_manager.h"
#include "net/loop/net_manager.h"
#include "net/tls/tls_settings.h"
#include "support/json_link_recorder.h"
#include "support/process_tls.h"
#include "support/stream_debug_log.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "test_pki.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using links_test::PipeSink;
using links_test::RecordingJsonReceiver;

// The bool parameter is true for the TLS run and false for plain TCP. Both managers share one
// loop, one manual clock and one captured log, but each has its own receiver, so the events of the
// two ends are counted apart.
class JsonTcpManagerTest : public ::testing::TestWithParam<bool> {
 protected:
  JsonTcpManagerTest() {
    _log.Log().SetStream(L"JsonTcpManager", true);
    _server = JsonTcpManager::Create(ComponentInfo{L"Server"}, 1, _loop, nullptr);
    _client = JsonTcpManager::Create(ComponentInfo{L"Client"}, 2, _loop, nullptr);
  }
  // Members are destroyed in reverse order, so the receivers go before the loop. It is stopped
  // here, while they still exist, or it could call into a destroyed one.
  ~JsonTcpManagerTest() override { _loop.Stop(); }

  bool Secure() const { return GetParam(); }

  // Sets both managers up (the time-outs of each, in milliseconds) and lets the server listen.
  void Begin(JsonTcpTimeouts server = {}, JsonTcpTimeouts client = {}) {
    Init(*_server, _serverReceiver, server);
    Init(*_client, _clientReceiver, client);
    // Only the server is started, since only it has to accept peers; the client manager opens its
    // links without Start.
    EXPECT_TRUE(_server->Start().IsOk());
    // Port 0 lets the system pick a free port; Connect reads the real one from GetListenAddress.
    ErrInfo listening = _server->StartListen(SockAddr(L"127.0.0.1", 0), Secure());
    EXPECT_TRUE(listening.IsOk()) << listening.GetText().c_str();
  }
  static void Init(JsonTcpManager& manager, RecordingJsonReceiver& receiver, JsonTcpTimeouts timeouts) {
    JsonTcpManagerParams params;
    params.Receiver = &receiver;
    params.ReceiveTimeoutMs = timeouts.ReceiveMs;
    params.SendTimeoutMs = timeouts.SendMs;
    EXPECT_TRUE(manager.Init(params).IsOk());
  }

  // A client link to the server, connected at both ends; the server's end in `accepted`.
  JsonTcpConnectPtr Connect(JsonTcpConnectPtr* accepted = nullptr) {
    JsonTcpConnectPtr link;
    // Both counts are taken before the connect, so the waits below ask for one event more than
    // there was and a test may call Connect again.
    const size_t incoming = _serverReceiver.Count("incoming");
    const size_t connected = _clientReceiver.Count("connected");
    ErrInfo made =
        _client->CreateClientConnect(link, SockAddr(), _server->GetListenAddress(), L"server", Secure(), L"127.0.0.1");
    EXPECT_TRUE(made.IsOk()) << made.GetText().c_str();
    EXPECT_TRUE(_clientReceiver.WaitFor("connected", connected + 1));
    EXPECT_TRUE(_serverReceiver.WaitFor("incoming", incoming + 1));
    // The newest "incoming" event belongs to this link only as long as links are made one at a
    // time.
    if (accepted != nullptr) *accepted = _serverReceiver.Events("incoming").back().connect;
    return link;
  }

  // Sends on another thread (the clock must move while it waits).
  static std::future<std::pair<std::wstring, JsonMsgPtr>> SendAsync(const JsonTcpConnectPtr& link,
                                                                    std::shared_ptr<JsonMsg> request) {
    // The lambda holds its own copies of the link and the request, so both live as long as the
    // sending thread. The result is "ok" or the error's text, together with whatever reply Send
    // filled in.
    return std::async(std::launch::async, [link, request] {
      JsonMsgPtr reply;
      ErrInfo sent = link->Send(*request, reply);
      sent.MarkHandled();
      return std::make_pair(sent.IsOk() ? std::wstring(L"ok") : sent.GetErrorText(), reply);
    });
  }

  net_test::ScopedStreamDebugLog _log;
  // Before the links' TLS sessions: the server's files and a client that trusts them.
  net_test::ProcessTls& _tls = net_test::ProcessTls::Get();
  foundation::ManualClock _clock;
  // Declared before the loop and the managers, so the manual clock is in place when they are built
  // and stays until they are gone.
  foundation::ScopedClock _scopedClock{_clock};
  NetManager _loop{L"Links", true, false};
  PacketPipeManager _pipes;
  RecordingJsonReceiver _serverReceiver;
  RecordingJsonReceiver _clientReceiver;
  // The managers are given plain pointers to the receivers above, so they are declared after them
  // and let go first.
  std::shared_ptr<JsonTcpManager> _server;
  std::shared_ptr<JsonTcpManager> _client;
};

TEST_P(JsonTcpManagerTest, RequestsAreAnsweredOrFailedByTheirReplyAndMessagesReachTheReceiver) {
  Begin();
  // Set before the link exists, so the first request already finds it. A ping gets "ok", a metrics
  // request gets "error", and other types, such as the attachment below, get no answer.
  _serverReceiver.SetAnswer([](const JsonTcpConnectPtr& connect, const JsonMsgPtr& message) {
    if (message->GetType() == JsonMsgPing::kType) {
      EXPECT_TRUE(connect->Post(JsonMsgOk(message->GetMsgId())).IsOk());
    } else if (message->GetType() == JsonMsgGetMetrics::kType) {
      JsonMsgError error;
      // The acknowledged id ties this error to the waiting request; its Txt then becomes the error
      // text that Send returns.
      error.SetAckMsgId(message->GetMsgId());
      error.Code = 3;
      error.Txt = L"busy";
      EXPECT_TRUE(connect->Post(error).IsOk());
    }
  });
  JsonTcpConnectPtr link = Connect();

  auto answered = SendAsync(link, std::make_shared<JsonMsgPing>()).get();
  EXPECT_EQ(answered.first, L"ok");
  ASSERT_NE(answered.second, nullptr);
  EXPECT_EQ(answered.second->GetType(), L"ok");

  auto failed = SendAsync(link, std::make_shared<JsonMsgGetMetrics>()).get();
  EXPECT_EQ(failed.first, L"busy");
  // A request failed by an "error" reply still hands that reply to the caller.
  ASSERT_NE(failed.second, nullptr);
  EXPECT_EQ(failed.second->GetType(), L"error");
  EXPECT_EQ(_clientReceiver.Count("message"), 0u);  // replies go to their requests only

  JsonMsgAtt attach;
  attach.SetAttachment({1, 2, 3});
  ASSERT_TRUE(link->Post(attach).IsOk());
  // The server's receiver has seen three messages by now: the ping, the metrics request and this
  // attachment.
  ASSERT_TRUE(_serverReceiver.WaitFor("message", 3));
  const JsonMsgPtr received = _serverReceiver.Events("message").back().message;
  EXPECT_EQ(received->GetType(), L"attach");
  EXPECT_EQ(received->GetAttachment(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(_log.Log().HasLine(L"JsonTcpManager: Client: (addr=127.0.0.1:"));
}

TEST_P(JsonTcpManagerTest, NoReplyWithinTenSecondsIsAReplyTimeoutAndTheLateReplyAMessage) {
  Begin();
  JsonTcpConnectPtr accepted;
  JsonTcpConnectPtr link = Connect(&accepted);
  auto request = std::make_shared<JsonMsgPing>();
  auto pending = SendAsync(link, request);
  ASSERT_TRUE(_serverReceiver.WaitFor("message"));
  // The clock may move only once Send is waiting on it. Moved earlier, the ten seconds would start
  // from the later time and the last millisecond below would not end the wait.
  ASSERT_TRUE(_clock.WaitForWaiters(1, 5s));
  _clock.AdvanceMs(IJsonTcpConnect::kReplyTimeoutMs - 1);
  // These 50 ms are real time: at 9999 ms on the manual clock the request must still be pending,
  // and one more millisecond ends it.
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
  _clock.AdvanceMs(1);
  EXPECT_EQ(pending.get().first, L"Reply timeout");

  // The request is no longer waiting, so a reply with its id matches nothing and goes to the
  // client's receiver as a message.
  ASSERT_TRUE(accepted->Post(JsonMsgOk(request->GetMsgId())).IsOk());
  ASSERT_TRUE(_clientReceiver.WaitFor("message"));
  EXPECT_EQ(_clientReceiver.Events("message")[0].message->GetAckMsgId(), request->GetMsgId());
}

TEST_P(JsonTcpManagerTest, BinaryFramesTravelThroughThePipesBothWays) {
  Begin();
  JsonTcpConnectPtr accepted;
  JsonTcpConnectPtr link = Connect(&accepted);
  // The server's end gets a pipe manager of its own, so a packet can reach the other side's sink
  // only by crossing the link.
  PacketPipeManager serverPipes;
  link->SetPipes(_pipes, L"to-server", L"from-server");
  accepted->SetPipes(serverPipes, L"to-client", L"from-client");
  PipeSink atServer;
  PipeSink atClient;
  serverPipes.RegisterReceiver(L"from-client", &atServer)->AddReceiver(&atServer, &atServer);
  _pipes.RegisterReceiver(L"from-server", &atClient)->AddReceiver(&atClient, &atClient);

  // Only the address of this int is used, as the identity under which the test registers for the
  // pipes it pushes into.
  const int pusher = 0;
  auto toServer = _pipes.RegisterReceiver(L"to-server", &pusher);
  auto toClient = serverPipes.RegisterReceiver(L"to-client", &pusher);
  for (int i = 0; i < 100; ++i) {
    PacketPtr packet = Packet::Create(200);
    packet->Resize(200);
    // Only the first byte is written, as a sequence number, so the check below compares the size
    // and that byte. With 100 packets the number fits in a byte, and it shows the order was kept.
    packet->GetData()[0] = static_cast<uint8_t>(i);
    toServer->Push(packet);
  }
  PacketPtr back = Packet::Create(3);
  back->Append("abc", 3);
  toClient->Push(back);
  ASSERT_TRUE(atServer.WaitFor(100));
  ASSERT_TRUE(atClient.WaitFor(1));
  const std::vector<std::string> payloads = atServer.Payloads();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(payloads[i].size(), 200u);
    EXPECT_EQ(static_cast<uint8_t>(payloads[i][0]), i);
  }
  EXPECT_EQ(atClient.Payloads()[0], "abc");
  // The sinks and serverPipes are locals that end with this test, while the loop still runs, so
  // both links let go of their pipes first.
  link->ReleasePipes();
  accepted->ReleasePipes();
}

TEST_P(JsonTcpManagerTest, QuietLinksHearIdleAndSilentPeersAreCut) {
  // The server cuts a peer silent for over 3000 ms and sends no keep-alive; the client sends
  // "idle" after 1000 ms and cuts nobody.
  Begin({3000, 0}, {0, 1000});
  JsonTcpConnectPtr accepted;
  JsonTcpConnectPtr link = Connect(&accepted);
  EXPECT_EQ(accepted->GetTimeouts(), (JsonTcpTimeouts{3000, 0}));

  // Each second the client's tick keeps the server's end from going silent.
  for (int second = 0; second < 5; ++second) {
    // Each step is just past the client's 1000 ms. Five steps make 5005 ms, well over the server's
    // 3000, so the link survives only if the "idle" frames arrive.
    _clock.AdvanceMs(1001);
    _client->OnTimer();
    _server->OnTimer();
    // The clock stands still until the next round, so an "idle" received now carries exactly this
    // time. Without the wait the next step could come first and stamp it later.
    const auto heard = static_cast<int64_t>(_clock.PerfCounter());
    test_support::WaitFor([&] { return accepted->GetLastReceiveTime() == heard; }, 5s);
    ASSERT_EQ(accepted->GetLastReceiveTime(), heard) << "second " << second;
  }
  // The keep-alive updates the receive time but is not passed to the receiver as a message.
  EXPECT_EQ(_serverReceiver.Count("message"), 0u);
  EXPECT_EQ(_serverReceiver.Count("disconnected"), 0u);

  // Without the keep-alive the server cuts its end after three seconds.
  _clock.AdvanceMs(3001);
  // Only the server ticks this time, so the client sends nothing, and 3001 ms of silence exceed
  // the limit.
  _server->OnTimer();
  EXPECT_TRUE(_serverReceiver.WaitFor("disconnected"));
  EXPECT_TRUE(_log.Log().HasLine(L"JsonTcpManager: Server: 127.0.0.1:"));
  EXPECT_TRUE(_log.Log().HasLine(L" : Disconnect peer. Peer idle timeout"));
  EXPECT_TRUE(_clientReceiver.WaitFor("disconnected"));
}

TEST_P(JsonTcpManagerTest, AClosedLinkIsKeptTenSecondsThenReleased) {
  Begin();
  // A weak pointer watches the link without keeping it alive; the block below drops the test's own
  // reference.
  std::weak_ptr<IJsonTcpConnect> watched;
  {
    JsonTcpConnectPtr link = Connect();
    watched = link;
    link->Close();
  }
  // Recorded events hold pointers to their links, which would keep this one alive whatever the
  // manager does.
  _clientReceiver.Clear();
  // At exactly the delay the link is still kept; the tick one millisecond later releases it.
  _clock.AdvanceMs(JsonTcpManager::kReleaseDelayMs);
  _client->OnTimer();
  EXPECT_FALSE(watched.expired());
  _clock.AdvanceMs(1);
  _client->OnTimer();
  EXPECT_TRUE(watched.expired());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, JsonTcpManagerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Tls" : "Tcp"; });

class JsonTcpManagerRulesTest : public ::testing::Test {
 protected:
  ~JsonTcpManagerRulesTest() override { _loop.Stop(); }

  net_test::ScopedStreamDebugLog _log;
  NetManager _loop{L"Links", true, false};
  RecordingJsonReceiver _receiver;
};

TEST_F(JsonTcpManagerRulesTest, TheSendTimeOutIsHalvedWhenItWouldNotComeBeforeTheReceiveTimeOut) {
  struct Case {
    uint64_t receive, send, expectedSend;
  };
  auto manager = JsonTcpManager::Create(ComponentInfo{L"Rules"}, 0, _loop, nullptr);
  // For 3000/2000 the result is 1500, half of the receive time-out and not of the send time-out,
  // which would give 1000. A send time-out already at that half (3000/1500) or below it
  // (10000/1000) stays, and so does the pair when either value is zero.
  for (const Case& c : {Case{10000, 1000, 1000}, Case{3000, 2000, 1500}, Case{3000, 1500, 1500}, Case{0, 2000, 2000},
                        Case{3000, 0, 0}}) {
    JsonTcpManagerParams params;
    params.ReceiveTimeoutMs = c.receive;
    params.SendTimeoutMs = c.send;
    ASSERT_TRUE(manager->Init(params).IsOk());
    EXPECT_EQ(manager->GetParams().SendTimeoutMs, c.expectedSend) << c.receive << "/" << c.send;
    EXPECT_EQ(manager->GetParams().ReceiveTimeoutMs, c.receive);
  }
}

TEST_F(JsonTcpManagerRulesTest, AManagerNotStartedTakesNoPeerAndAFailedOpenGivesNoLink) {
  auto server = JsonTcpManager::Create(ComponentInfo{L"Server"}, 0, _loop, nullptr);
  auto client = JsonTcpManager::Create(ComponentInfo{L"Client"}, 0, _loop, nullptr);
  JsonTcpManagerParams params;
  params.Receiver = &_receiver;
  ASSERT_TRUE(server->Init(params).IsOk());
  ASSERT_TRUE(client->Init(params).IsOk());
  // Listening works without Start, so the client's connect below succeeds at the TCP level and the
  // refusal shows only afterwards, as a disconnect.
  ASSERT_TRUE(server->StartListen(SockAddr(L"127.0.0.1", 0), false).IsOk());

  JsonTcpConnectPtr link;
  ASSERT_TRUE(client->CreateClientConnect(link, SockAddr(), server->GetListenAddress(), L"s", false, L"").IsOk());
  // Both managers report to the same receiver, so the absence of "incoming" below covers the
  // server as well.
  EXPECT_TRUE(_receiver.WaitFor("disconnected"));  // the listening side closed it at once
  EXPECT_EQ(_receiver.Count("incoming"), 0u);

  JsonTcpConnectPtr failed;
  // The local address given here is from a range reserved for documentation, which no interface
  // should hold, so the socket can not be bound to it and the open fails at once.
  ErrInfo opened = client->CreateClientConnect(failed, SockAddr(L"192.0.2.1", 0), server->GetListenAddress(), L"s",
                                               false, L"");
  EXPECT_FALSE(opened.IsOk());
  opened.MarkHandled();
  EXPECT_EQ(failed, nullptr);
}

}  // namespace
