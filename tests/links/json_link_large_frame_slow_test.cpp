// What the largest frame a link accepts may cost: a 16 MiB JSON text of any shape, sent by a
// real TCP peer, grows the process's peak resident memory by less than 64 MiB, and the
// "get_metrics" right behind it, and one on the other link, are answered within a second, with
// both links still up. Run in a process of its own (a death-test child), so that the peak of other
// tests does not hide the growth, and in the optimised build, whose memory and time are the
// program's.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "links/json_msg/common_msgs.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "net/loop/net_manager.h"
#include "support/counting_debug_log.h"
#include "support/json_link_recorder.h"
#include "support/link_frames.h"
#include "support/peak_memory.h"
#include "support/plain_tcp.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using Clock = std::chrono::steady_clock;

constexpr long kAllowedGrowthKiB = 64 * 1024;
#ifndef TREVANNA_SANITIZED
constexpr auto kAnswerDeadline = 1000ms;
#else
// A sanitizer makes the parsing of 16 MiB many times slower; the link must still answer.
constexpr auto kAnswerDeadline = 10000ms;
#endif

// A "conversations-list" whose "Conversations" array is filled to the link's limit with the
// element (a leading comma each), or with one string when the element is empty.
std::string FrameAtTheLimit(const std::string& element) {
  const size_t limit = JsonMsgStreamLimits{}.maxTextBytes;
  const std::string head = R"({"msg":"conversations-list","msg_id":1,"Conversations":[)";
  const std::string tail = "]}";
  std::string text = head;
  text.reserve(limit + 1);
  if (element.empty()) {
    text += '"' + std::string(limit - head.size() - tail.size() - 2, 'x') + '"';
  } else {
    text += element.substr(1);
    while (text.size() + element.size() + tail.size() <= limit) text += element;
  }
  return links_test::JsonFrame(text + tail);
}

// Reads one frame (up to its NUL) from the peer; empty when none came within the timeout.
std::string ReadFrame(net_test::PlainConnection& peer, std::chrono::milliseconds timeout) {
  std::string frame;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const std::string byte = peer.Read(1, std::max(left, 1ms));
    if (byte.empty()) break;
    if (byte[0] == '\0') return frame;
    frame += byte;
  }
  return {};
}

// Sends "get_metrics" and waits for its answer; the time it took, or -1 without one.
long long AnswerMs(net_test::PlainConnection& peer, uint32_t msgId) {
  const Clock::time_point sent = Clock::now();
  if (!peer.SendAll(links_test::JsonFrame(R"({"msg":"get_metrics","msg_id":)" + std::to_string(msgId) + "}"))) {
    return -1;
  }
  const std::string answer = ReadFrame(peer, 10s);
  if (answer.find(R"("ack_msg_id":)" + std::to_string(msgId)) == std::string::npos) return -1;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
}

// The whole run, in the child process: exits 0 when every bound held, 1 otherwise; the figures go
// to standard error either way.
[[noreturn]] void RunLargeFrameAndExit(const std::string& element) {
  ScopedCountingDebugLog log;
  NetManager loop{L"Links", true, false};
  links_test::RecordingJsonReceiver receiver;
  receiver.SetAnswer([](const JsonTcpConnectPtr& connect, const JsonMsgPtr& message) {
    if (message->GetType() == JsonMsgGetMetrics::kType) (void)connect->Post(JsonMsgOk(message->GetMsgId()));
  });
  const auto client = JsonTcpManager::Create(ComponentInfo{L"Client"}, 1, loop, nullptr);
  JsonTcpManagerParams params;
  params.Receiver = &receiver;
  bool ok = client->Init(params).IsOk() && client->Start().IsOk();

  net_test::PlainListener listener;
  JsonTcpConnectPtr links[2];
  net_test::PlainConnection peers[2];
  for (int i = 0; i < 2 && ok; ++i) {
    ErrInfo made = client->CreateClientConnect(links[i], SockAddr(), listener.Address(), L"server", false, L"");
    peers[i] = listener.Accept();
    ok = made.IsOk() && peers[i].IsValid() && receiver.WaitFor("connected", i + 1);
  }
  if (!ok) {
    std::fprintf(stderr, "the links did not come up\n");
    std::_Exit(1);
  }

  const std::string big = FrameAtTheLimit(element);
  const long peakBefore = test_support::PeakResidentKilobytes();
  // The other link asks while the first one's frame is being read.
  long long otherMs = -1;
  std::thread other([&] {
    std::this_thread::sleep_for(50ms);  // real time: the big frame is on its way by then
    otherMs = AnswerMs(peers[1], 2);
  });
  ok = peers[0].SendAll(big);
  const long long behindMs = AnswerMs(peers[0], 3);
  other.join();
  const long growthKiB = test_support::PeakResidentKilobytes() - peakBefore;
  const bool bothUp = receiver.Count("disconnected") == 0 && links[0]->GetSocketState() == TcpSockState::Connected &&
                      links[1]->GetSocketState() == TcpSockState::Connected;

  std::fprintf(stderr, "peak growth %ld KiB; get_metrics behind the frame answered in %lld ms, on the other link in %lld ms; links %s\n",
               growthKiB, behindMs, otherMs, bothUp ? "up" : "dropped");
#ifndef TREVANNA_SANITIZED
  // The sanitizers hold freed memory back for a while, which would count here.
  ok = ok && growthKiB < kAllowedGrowthKiB;
#endif
  ok = ok && behindMs >= 0 && behindMs < kAnswerDeadline.count() && otherMs >= 0 &&
       otherMs < kAnswerDeadline.count() && bothUp;
  client->Stop();
  loop.Stop();
  std::_Exit(ok ? 0 : 1);
}

TEST(JsonLinkLargeFrameTest, AFrameAtTheLimitCostsLittleMemoryAndHoldsUpNeitherLink) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Empty records, short strings, numbers, and one string of the whole length.
  for (const std::string element : {",{}", R"(,"ab")", ",7", ""}) {
    EXPECT_EXIT(RunLargeFrameAndExit(element), ::testing::ExitedWithCode(0), "") << "element " << element;
  }
}

}  // namespace
