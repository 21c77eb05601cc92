// A JSON link against a plain TCP peer that writes and reads the wire format itself: frames
// from the peer into the in pipe and the receiver (also byte by byte, with broken texts between
// them), binary frames out of the out pipe (each in one segment), the size limits, the send-queue
// guard and the byte bound with a peer that stops reading, answers that wait apart one per type,
// failed posts logged about once a second, requests refused on the link's own thread, and one
// shared "idle".

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/time/clock.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "links/packet_pipe_manager.h"
#include "link_framing.h"
#include "net/loop/net_manager.h"
#include "net/tcp/tcp_sock.h"
#include "support/json_link_recorder.h"
#include "support/link_frames.h"
#include "support/manual_clock_in_place.h"
#include "support/plain_tcp.h"
#include "support/stream_debug_log.h"
#include "support/tcp_segments.h"
#include "support/wait_for.h"

namespace {

using links_test::BinaryFrame;
using links_test::JsonFrame;

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace Network;
using fake_servers::DecodedFrame;
using links_test::PipeSink;
using links_test::RecordingJsonReceiver;

// An error's own text, without the state lines an error state appends.
std::wstring FirstLine(const ErrInfo& error) {
  const std::wstring& text = error.GetErrorText();
  return text.substr(0, text.find(L"\r\n"));
}
SharedPacketPtr SharedPacketOf(const std::string& bytes) {
  SharedPacketPtr packet = Packet::Create(bytes.size());
  packet->Append(bytes.data(), bytes.size());
  return packet;
}

class JsonTcpLinkTest : public ::testing::Test {
 protected:
  JsonTcpLinkTest() {
    _log.Log().SetStream(L"JsonTcpManager", true);
    _manager = JsonTcpManager::Create(ComponentInfo{L"Links"}, 7, _loop, nullptr);
    JsonTcpManagerParams params;
    params.Receiver = &_receiver;
    EXPECT_TRUE(_manager->Init(params).IsOk());
    EXPECT_TRUE(_manager->Start().IsOk());
  }
  ~JsonTcpLinkTest() override { _loop.Stop(); }

  // An outgoing link to a new plain peer, connected at both ends.
  std::pair<JsonTcpConnectPtr, net_test::PlainConnection> Connect(const std::wstring& peerId = L"peer-1") {
    JsonTcpConnectPtr link;
    const size_t connected = _receiver.Count("connected");
    ErrInfo made = _manager->CreateClientConnect(link, SockAddr(), _listener.Address(), peerId, false, L"");
    EXPECT_TRUE(made.IsOk()) << made.GetText().c_str();
    net_test::PlainConnection peer = _listener.Accept();
    EXPECT_TRUE(peer.IsValid());
    EXPECT_TRUE(_receiver.WaitFor("connected", connected + 1));
    return {link, std::move(peer)};
  }

  // The frames the peer reads until `count` came or 5 s passed.
  static std::vector<DecodedFrame> PeerFrames(net_test::PlainConnection& peer, fake_servers::LinkFrameDecoder& decoder,
                                              size_t count) {
    std::vector<DecodedFrame> frames;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
      const std::string bytes = peer.Read(65536, 20ms);
      decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), frames);
    }
    return frames;
  }

  net_test::ScopedStreamDebugLog _log;
  NetManager _loop{L"Links", true, false};
  PacketPipeManager _pipes;
  RecordingJsonReceiver _receiver;
  std::shared_ptr<JsonTcpManager> _manager;
  net_test::PlainListener _listener;
};

TEST_F(JsonTcpLinkTest, FramesFromThePeerReachTheInPipeAndTheReceiverWholeOrByteByByte) {
  auto [link, peer] = Connect();
  EXPECT_TRUE(link->IsOutgoing());
  EXPECT_EQ(link->GetUserValue(), 7u);
  PipeSink sink;
  link->SetInPipe(_pipes, L"in");
  _pipes.RegisterReceiver(L"in", &sink)->AddReceiver(&sink, &sink);

  const std::string ping = JsonFrame(R"({"msg":"ping","msg_id":1})");
  ASSERT_TRUE(peer.SendAll(BinaryFrame("ABC") + ping));
  ASSERT_TRUE(_receiver.WaitFor("message", 1));
  for (const char byte : BinaryFrame("DEF", 5) + BinaryFrame("") + ping) ASSERT_TRUE(peer.SendAll(std::string(1, byte)));
  ASSERT_TRUE(_receiver.WaitFor("message", 2));
  // Broken texts are logged, the first of a second with its reason and the rest counted in the
  // next line; the frames after them still come.
  ASSERT_TRUE(peer.SendAll(JsonFrame(R"({"msg":"ping","msg_id":2,"att":-1})") + BinaryFrame("GHI") +
                           JsonFrame("garbage") + BinaryFrame("JKL") + ping));
  ASSERT_TRUE(_receiver.WaitFor("message", 3));
  ASSERT_TRUE(sink.WaitFor(4));
  EXPECT_EQ(sink.Payloads(), (std::vector<std::string>{"ABC", "DEF", "GHI", "JKL"}));
  EXPECT_EQ(_log.Log().CountLines(L"peer-1: JSON parse error: "), 1u) << _log.Log().Dump();
  EXPECT_TRUE(_log.Log().HasLine(L"Attachment size is less than 0"));

  // With binary receive off a frame is read and dropped, and the stream stays in step.
  link->SetBinaryEnabled(true, false);
  ASSERT_TRUE(peer.SendAll(BinaryFrame("MNO") + ping));
  ASSERT_TRUE(_receiver.WaitFor("message", 4));
  EXPECT_EQ(sink.Payloads().size(), 4u);
  EXPECT_EQ(_receiver.MessageTypes(), (std::vector<std::wstring>(4, L"ping")));
  const SockAddr sender = _receiver.Events("message")[0].message->GetSender();
  EXPECT_EQ(sender.ToString(), _listener.Address().ToString());
}

TEST_F(JsonTcpLinkTest, PacketsOfTheOutPipeAndBinaryPostsLeaveAsBinaryFrames) {
  auto [link, peer] = Connect();
  link->SetOutPipe(_pipes, L"out");
  const int pusher = 0;
  std::shared_ptr<PacketPipe> out = _pipes.RegisterReceiver(L"out", &pusher);
  PacketPtr pushed = Packet::Create(5);
  pushed->Append("hello", 5);
  out->Push(pushed);
  EXPECT_EQ(peer.Read(9, 5s), "\xFF\x00\x05\x00hello"s);

  const std::string largest(65535, 'x');
  ErrInfo sent = link->Post(SharedPacketOf(largest));
  EXPECT_TRUE(sent.IsOk()) << sent.GetText().c_str();
  EXPECT_TRUE(peer.Read(4 + largest.size(), 5s) == "\xFF\x00\xFF\xFF"s + largest);
  ErrInfo tooBig = link->Post(SharedPacketOf(largest + "x"));
  EXPECT_EQ(FirstLine(tooBig), L"Binary packet is too big");
  EXPECT_NE(tooBig.GetErrorText().find(L"ErrState: Ok->Error, Info='peer-1'"), std::wstring::npos);
  tooBig.MarkHandled();

  // With binary send off an owned packet is left with the caller.
  link->SetBinaryEnabled(false, true);
  PacketPtr kept = Packet::Create(1);
  kept->Append("k", 1);
  EXPECT_TRUE(link->Post(kept).IsOk());
  EXPECT_NE(kept, nullptr);
  link->Close();
  link->Close();
  ErrInfo closed = link->Post(SharedPacketOf("late"));
  EXPECT_EQ(FirstLine(closed), L"Not connected");
  closed.MarkHandled();
  EXPECT_TRUE(peer.WaitForPeerClose(5s));
  EXPECT_EQ(_log.Log().CountLines(L"Peer disconnected."), 1u);
}

// Audio over a plain-TCP link: each binary frame (an RTP packet of 972 bytes behind its 4-byte
// header) leaves as one segment, as it does in a TLS link's record, where it went out as two (the
// header alone, then the packet). The frames come one at a time, as audio does; the kernel may
// put several into one segment, but on loopback never splits one of this size.
TEST_F(JsonTcpLinkTest, EachBinaryFrameLeavesAPlainLinkAsOneSegment) {
  auto [link, peer] = Connect();
  link->SetOutPipe(_pipes, L"out");
  const int pusher = 0;
  std::shared_ptr<PacketPipe> out = _pipes.RegisterReceiver(L"out", &pusher);
  const int fd = dynamic_cast<TcpSock&>(*link->GetSocket()).GetSocket().Fd();
  uint32_t before = 0;
  ASSERT_TRUE(links_test::DataSegmentsOut(fd, before)) << "the kernel gives no TCP_INFO segment counts";

  constexpr uint32_t kFrames = 50;
  constexpr size_t kRtpPacket = 972;
  for (uint32_t i = 0; i < kFrames; ++i) {
    const std::string payload(kRtpPacket, static_cast<char>('a' + i % 26));
    PacketPtr packet = Packet::Create(kRtpPacket);
    packet->Append(payload.data(), payload.size());
    out->Push(packet);
    // Byte for byte the frame as before: FF 00, the length low and high, the packet.
    ASSERT_EQ(peer.Read(4 + kRtpPacket, 5s), BinaryFrame(payload)) << "frame " << i;
  }
  uint32_t after = 0;
  ASSERT_TRUE(links_test::DataSegmentsOut(fd, after));
  RecordProperty("data_segments", static_cast<int>(after - before));
  EXPECT_GE(after - before, 1u);
  EXPECT_LE(after - before, kFrames) << "a frame left in more than one segment";
}

TEST_F(JsonTcpLinkTest, BinaryPostsStopWhileTheSocketQueueDrainsAndResumeOnceItIsShort) {
  auto [link, peer] = Connect();
  const std::string payload(200, 'a');
  // The kernel's buffers fill first, the peer reading nothing: the queue then stops shrinking, and
  // a socket loop held up by a loaded machine cannot end the draining below by finding room there.
  // A post queues two packets (frame header and payload), so a round stays below the drain length
  // even when the socket loop takes nothing from the queue meanwhile.
  const auto queueShort = [&] { return link->GetSocket()->GetSendQueueLength() <= JsonTcpConnect::kResumeQueueLength; };
  constexpr size_t kPostsPerRound = (JsonTcpConnect::kDrainQueueLength - JsonTcpConnect::kResumeQueueLength) / 2;
  for (int round = 0; round < 2000 && test_support::WaitFor(queueShort, 200ms); ++round) {
    for (size_t i = 0; i < kPostsPerRound; ++i) ASSERT_TRUE(link->Post(SharedPacketOf(payload)).IsOk());
  }
  ErrInfo refused = ERR_INFO("test");
  size_t queued = 0;
  for (int i = 0; i < 200000 && refused.IsOk(); ++i) {
    queued = link->GetSocket()->GetSendQueueLength();
    refused = link->Post(SharedPacketOf(payload));
  }
  EXPECT_EQ(FirstLine(refused), L"Can not send: queue size is too big, starting to drain");
  refused.MarkHandled();
  EXPECT_GT(queued, JsonTcpConnect::kDrainQueueLength);
  // The peer still reads nothing: the queue stays long.
  ErrInfo draining = link->Post(SharedPacketOf(payload));
  EXPECT_EQ(FirstLine(draining), L"Can not send: queue draining in progress");
  draining.MarkHandled();

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (link->GetSocket()->GetSendQueueLength() > JsonTcpConnect::kResumeQueueLength &&
         std::chrono::steady_clock::now() < deadline) {
    (void)peer.Read(1 << 20, 5ms);
  }
  EXPECT_LE(link->GetSocket()->GetSendQueueLength(), JsonTcpConnect::kResumeQueueLength);
  ErrInfo resumed = link->Post(SharedPacketOf(payload));
  EXPECT_TRUE(resumed.IsOk()) << resumed.GetText().c_str();
  EXPECT_TRUE(link->Post(SharedPacketOf(payload)).IsOk());
}

// A peer that goes away makes every message posted to it meanwhile fail; the line is written
// about once a second, with the count of those left out between.
class JsonTcpLinkClockTest : public test_support::ManualClockInPlace, public JsonTcpLinkTest {};

TEST_F(JsonTcpLinkClockTest, FailedPostsAreLoggedAboutOnceASecond) {
  auto [link, peer] = Connect();
  peer.Close();
  // The receiver hears of the loss before the link closes its socket.
  ASSERT_TRUE(test_support::WaitFor([&] { return link->GetSocketState() == TcpSockState::Disconnected; }, 5s));
  for (int i = 0; i < 50; ++i) {
    ErrInfo failed = link->Post(JsonMsgPing());
    EXPECT_FALSE(failed.IsOk());
    failed.MarkHandled();
  }
  EXPECT_EQ(_log.Log().CountLines(L"==> post error: "), 1u) << _log.Log().Dump();
  clock.AdvanceMs(1000);
  ErrInfo failed = link->Post(JsonMsgPing());
  EXPECT_FALSE(failed.IsOk());
  failed.MarkHandled();
  EXPECT_EQ(_log.Log().CountLines(L"==> post error: "), 2u);
  EXPECT_EQ(_log.Log().CountLines(L"(49 more left out)"), 1u) << _log.Log().Dump();
}

// A peer that stops reading: JSON frames stop at the link's bound in bytes (refused, counted, one
// line a second). Answers to the peer's requests wait apart, one per type: a request of a type
// that waits is served by that answer, which is made once. Once the peer reads, the owner's
// messages come first, then each waiting answer once.
TEST_F(JsonTcpLinkClockTest, JsonFramesStopAtTheByteBoundAndAnswersWaitApartOnePerType) {
  auto [link, peer] = Connect();
  auto* connect = dynamic_cast<JsonTcpConnect*>(link.get());
  ASSERT_NE(connect, nullptr);
  JsonMsgError big;
  big.Txt = std::wstring(60000, L'x');
  uint32_t accepted = 0;
  ErrInfo refused = ERR_INFO("test");
  // The kernel's buffers take the first few megabytes.
  for (int i = 0; i < 2000 && refused.IsOk(); ++i) {
    big.Code = accepted;
    refused = link->Post(big);
    if (refused.IsOk()) ++accepted;
  }
  EXPECT_EQ(FirstLine(refused), L"Can not send: the send queue is full");
  EXPECT_LE(link->GetSocket()->GetSendQueueBytes(), JsonTcpConnect::kMaxQueuedBytes);
  EXPECT_GT(link->GetSocket()->GetSendQueueBytes(), JsonTcpConnect::kMaxQueuedBytes - 70000);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(link->Post(big).IsOk());
  EXPECT_EQ(connect->GetFrameCounters().RefusedFrames, 21u);
  EXPECT_EQ(_log.Log().CountLines(L"JSON frame refused: Can not send: the send queue is full"), 1u)
      << _log.Log().Dump();

  int made = 0;
  const IJsonTcpConnect::AnswerMaker metrics = [&made]() -> JsonMsgPtr {
    ++made;
    return std::make_shared<JsonMsgMetrics>();
  };
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(link->PostAnswer(JsonMsgMetrics::kType, metrics).IsOk());
  EXPECT_EQ(made, 1);
  // Answers of kMaxWaitingAnswers types wait; one of yet another type is refused.
  for (size_t type = 1; type < JsonTcpConnect::kMaxWaitingAnswers; ++type) {
    EXPECT_TRUE(link->PostAnswer(L"type-" + std::to_wstring(type), [] { return std::make_shared<JsonMsgOk>(); }).IsOk());
  }
  ErrInfo tooMany = link->PostAnswer(L"one-more", [] { return std::make_shared<JsonMsgOk>(); });
  EXPECT_EQ(FirstLine(tooMany), L"Can not send: answers of too many types wait");
  const JsonTcpConnect::FrameCounters counters = connect->GetFrameCounters();
  EXPECT_EQ(counters.CoalescedRequests, 99u);
  EXPECT_EQ(counters.WaitingAnswers, JsonTcpConnect::kMaxWaitingAnswers);
  EXPECT_EQ(counters.RefusedFrames, 22u);

  // The peer reads; the manager's tick sends the answers that have room.
  fake_servers::LinkFrameDecoder decoder;
  std::vector<DecodedFrame> frames;
  const size_t expected = accepted + JsonTcpConnect::kMaxWaitingAnswers;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (frames.size() < expected && std::chrono::steady_clock::now() < deadline) {
    const std::string bytes = peer.Read(1 << 20, 20ms);
    decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), frames);
    _manager->OnTimer();
  }
  ASSERT_EQ(frames.size(), expected);
  for (uint32_t i = 0; i < accepted; ++i) {
    EXPECT_EQ(frames[i].message["msg"], "error");
    EXPECT_EQ(frames[i].message["code"], i);
  }
  EXPECT_EQ(frames[accepted].message["msg"], "metrics");
  for (size_t i = accepted + 1; i < expected; ++i) EXPECT_EQ(frames[i].message["msg"], "ok");
  EXPECT_EQ(connect->GetFrameCounters().WaitingAnswers, 0u);
  // Nothing waits now: the next request makes its answer.
  EXPECT_TRUE(link->PostAnswer(JsonMsgMetrics::kType, metrics).IsOk());
  EXPECT_EQ(made, 2);
}

TEST_F(JsonTcpLinkTest, APeerBeyondTheTextLimitIsCutWithTheReason) {
  auto [link, peer] = Connect();
  const std::string chunk(1 << 20, ' ');
  for (int i = 0; i < 20; ++i) {
    if (!peer.SendAll(chunk)) break;  // the link may already be gone
  }
  EXPECT_TRUE(_receiver.WaitFor("disconnected"));
  EXPECT_TRUE(peer.WaitForPeerClose(5s));
  EXPECT_TRUE(_log.Log().HasLine(L"peer-1: JSON text longer than the limit of 16777216 bytes; closing the link"))
      << _log.Log().Dump();
  EXPECT_EQ(link->GetSocketState(), TcpSockState::Disconnected);
}

TEST_F(JsonTcpLinkTest, SendOnTheLinksOwnThreadIsRefusedAtOnce) {
  auto [link, peer] = Connect();
  // The answer's own: a Send that waited on the link's thread would write it after an assertion
  // had ended the test.
  const auto refusal = std::make_shared<std::wstring>();
  _receiver.SetAnswer([refusal](const JsonTcpConnectPtr& connect, const JsonMsgPtr&) {
    JsonMsgPtr reply;
    ErrInfo sent = connect->Send(JsonMsgPing(), reply);
    *refusal = sent.GetErrorText();
    sent.MarkHandled();
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(peer.SendAll(JsonFrame(R"({"msg":"ping","msg_id":1})")));
  ASSERT_TRUE(_receiver.WaitFor("message"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(*refusal, L"A request can not wait for its reply on the thread that receives it");
}

TEST_F(JsonTcpLinkTest, OneTickPostsTheSameIdleToEveryQuietLinkAndNothingIsLogged) {
  JsonTcpManagerParams params;
  params.Receiver = &_receiver;
  params.SendTimeoutMs = 1;
  ASSERT_TRUE(_manager->Init(params).IsOk());
  auto [first, firstPeer] = Connect(L"first");
  auto [second, secondPeer] = Connect(L"second");
  // Real time: both links have been quiet for longer than the send time-out.
  std::this_thread::sleep_for(5ms);
  _manager->OnTimer();
  fake_servers::LinkFrameDecoder firstDecoder;
  fake_servers::LinkFrameDecoder secondDecoder;
  const std::vector<DecodedFrame> a = PeerFrames(firstPeer, firstDecoder, 1);
  const std::vector<DecodedFrame> b = PeerFrames(secondPeer, secondDecoder, 1);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].message["msg"], "idle");
  EXPECT_EQ(a[0].message, b[0].message);
  EXPECT_FALSE(_log.Log().HasLine(L"idle"));
}

}  // namespace
