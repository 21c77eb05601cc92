// The reorder queue: the window, late limit, placeholders, resynchronisation and their events as
// one table; the start on a sender's random first sequence number; a property over permutations
// within the window; the RESET and zero-packets lines.
#include "rtpgraph/reorder/rtp_packet_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_payload_types.h"
#include "rtpgraph/format/pcm_payload.h"
#include "support/counting_debug_log.h"

namespace Network {
namespace {

PacketPtr MakePacket(uint16_t sequence) {
  PacketPtr packet = CreateRtpAudioPacket(kPayloadTypeAgreed, 4);
  SetSequenceNumber(packet->GetData(), sequence);
  const uint8_t payload[4] = {1, 2, 3, 4};
  packet->Append(payload, sizeof payload);
  return packet;
}

const char* EventName(RtpInQueueEvent event) {
  static const std::map<RtpInQueueEvent, const char*> names = {
      {RtpInQueueEvent::Late, "Late"},         {RtpInQueueEvent::ResetBehind, "ResetBehind"},
      {RtpInQueueEvent::WindowOverflow, "WindowOverflow"}, {RtpInQueueEvent::ResetAhead, "ResetAhead"},
      {RtpInQueueEvent::Flushed, "Flushed"},   {RtpInQueueEvent::Drained, "Drained"},
      {RtpInQueueEvent::Lost, "Lost"}};
  return names.at(event);
}

// A queue whose deliveries ("#<seq>", "_" for a placeholder) and events go into one trace.
class TracedQueue {
 public:
  TracedQueue(uint32_t window = 2, int32_t lateLimit = 200) : _queue(L"Q") {
    _queue.Init(window, lateLimit);
    _queue.SetDeliverCallback([this](PacketPtr packet) {
      if (packet) {
        _delivered.push_back(GetSequenceNumber(packet->GetData()));
        std::string entry = std::to_string(_delivered.back());
        entry.insert(entry.begin(), '#');
        _trace.push_back(std::move(entry));
      } else {
        _trace.push_back("_");
      }
    });
    _queue.AddListener([this](RtpInQueueEvent event) { _trace.push_back(EventName(event)); });
  }

  void Push(uint16_t sequence) { _queue.Push(MakePacket(sequence)); }
  // Synchronises a fresh queue so that `expected` comes next, and forgets the trace.
  void ExpectNext(uint16_t expected) {
    Push(static_cast<uint16_t>(expected - 1));
    _trace.clear();
    _delivered.clear();
  }

  RtpPacketQueue _queue;
  std::vector<std::string> _trace;
  std::vector<uint16_t> _delivered;
};

struct QueueCase {
  const char* name;
  uint16_t expected;  // 0: a fresh queue
  std::vector<uint16_t> pushes;
  std::vector<std::string> trace;
  uint16_t nextExpected;
};

TEST(RtpPacketQueueTest, WindowLateLimitAndResynchronisation) {
  const std::vector<QueueCase> cases = {
      {"early packet waits, then drains", 10, {11, 10}, {"#10", "#11", "Drained"}, 12},
      {"gap beyond the window flushes with placeholders", 10, {13},
       {"WindowOverflow", "_", "Lost", "_", "Lost", "_", "Lost", "#13"}, 14},
      {"stored packet goes out during the flush", 10, {12, 14},
       {"WindowOverflow", "_", "Lost", "_", "Lost", "#12", "_", "Lost", "#14"}, 15},
      {"late after a flush", 10, {13, 11},
       {"WindowOverflow", "_", "Lost", "_", "Lost", "_", "Lost", "#13", "Late"}, 14},
      {"far ahead resynchronises", 10, {15}, {"ResetAhead", "#15"}, 16},
      {"stored packets flushed by a resynchronisation", 10, {11, 100}, {"ResetAhead", "Flushed", "#100"}, 101},
      {"sequence numbers wrap", 65535, {0, 65535}, {"#65535", "#0", "Drained"}, 1},
      {"repeat of the packet just delivered", 10, {9}, {}, 10},
      {"duplicate of a stored packet replaces it", 10, {11, 11, 10}, {"#10", "#11", "Drained"}, 12},
      {"200 behind is late", 300, {100}, {"Late"}, 300},
      {"201 behind resynchronises", 300, {99}, {"ResetBehind", "#99"}, 100},
      {"fresh queue starts at 0", 0, {0, 1}, {"#0", "#1"}, 2},
      {"fresh queue below the wrap loses nothing", 0, {65400, 65401}, {"ResetBehind", "#65400", "#65401"}, 65402},
      {"fresh queue far ahead", 0, {30000, 30001}, {"ResetAhead", "#30000", "#30001"}, 30002},
      {"fresh queue one ahead", 0, {1, 2}, {"ResetAhead", "#1", "#2"}, 3},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    TracedQueue queue;
    if (c.expected != 0) queue.ExpectNext(c.expected);
    for (uint16_t sequence : c.pushes) queue.Push(sequence);
    EXPECT_EQ(queue._trace, c.trace);
    EXPECT_EQ(static_cast<uint16_t>(queue._queue.GetExpected()), c.nextExpected);
  }
}

TEST(RtpPacketQueueTest, ResetLineNamesExpectedAndReceivedNumbers) {
  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  ScopedCountingDebugLog log;
  TracedQueue queue;
  queue.ExpectNext(10);
  queue.Push(11);
  clock.AdvanceMs(1000);  // a second after the start's own RESET line
  queue.Push(15);
  EXPECT_TRUE(log.Log().HasLine(
      L"Q: RTP stream sync RESET: ExpectedSeqNum=10, seq_num=15, seq_num_hdr=15, PacketQueueNonEmptyCount=1"));
}

// A peer whose sequence numbers jump back and forth with every packet, 100 packets a second for
// ten seconds: each one resynchronises the queue, and about one RESET line a second says how many
// were left out since the last.
TEST(RtpPacketQueueTest, ResetLinesOfAPeerJumpingWithEveryPacketComeAboutOnceASecond) {
  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  ScopedCountingDebugLog log;
  TracedQueue queue;
  for (int i = 0; i < 1000; ++i) {
    queue.Push(static_cast<uint16_t>((i % 2 == 0 ? 1000 : 20000) + i));
    clock.AdvanceMs(10);
  }
  EXPECT_EQ(queue._delivered.size(), 1000u);
  EXPECT_GE(log.Log().CountContaining(L"Q: RTP stream sync RESET"), 9u);
  EXPECT_LE(log.Log().CountContaining(L"Q: RTP stream sync RESET"), 11u);
  EXPECT_TRUE(log.Log().HasLineContaining(L"PacketQueueNonEmptyCount=0 (99 more left out)"));
}

TEST(RtpPacketQueueTest, ShortAndEmptyPacketsAreIgnored) {
  TracedQueue queue;
  queue._queue.Push(nullptr);
  PacketPtr runt = Packet::Create(11);
  runt->Resize(11);
  queue._queue.Push(std::move(runt));
  EXPECT_TRUE(queue._trace.empty());
}

// Any arrival order within the window, with repeats, delivers every packet once and in order.
TEST(RtpPacketQueueTest, PermutationsWithinTheWindowDeliverEachPacketOnceInOrder) {
  for (uint32_t window : {1u, 2u, 4u, 8u}) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << "window " << window << ", seed " << seed);
      std::mt19937 random(seed);
      const uint16_t first = static_cast<uint16_t>(65536 - 300 + random() % 200);  // crosses the wrap
      const int count = 600;
      std::vector<uint16_t> arrivals;
      std::vector<uint16_t> sent;  // each number once, in arrival order
      for (int block = 0; block < count; block += static_cast<int>(window) + 1) {
        std::vector<uint16_t> numbers;
        for (int i = block; i < std::min(count, block + static_cast<int>(window) + 1); ++i) {
          numbers.push_back(static_cast<uint16_t>(first + i));
        }
        std::shuffle(numbers.begin(), numbers.end(), random);
        for (uint16_t number : numbers) {
          arrivals.push_back(number);
          sent.push_back(number);
          if (random() % 8 == 0) arrivals.push_back(number);  // a duplicate right behind
          if (random() % 16 == 0) {
            // A repeat from the recent past, within the late limit.
            arrivals.push_back(sent[sent.size() - 1 - random() % std::min<size_t>(sent.size(), 150)]);
          }
        }
      }
      TracedQueue queue(window);
      // Started on the first number, as a sender's first packet would start it.
      queue.Push(first);
      for (uint16_t number : arrivals) {
        if (number != first) queue.Push(number);
      }
      ASSERT_EQ(queue._delivered.size(), static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) ASSERT_EQ(queue._delivered[i], static_cast<uint16_t>(first + i));
      EXPECT_EQ(std::count(queue._trace.begin(), queue._trace.end(), "_"), 0);
    }
  }
}

TEST(RtpPacketQueueTest, ZeroPacketsLineAtMostOnceAMinute) {
  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  ScopedCountingDebugLog log;
  TracedQueue queue;
  queue.ExpectNext(10);
  // Three packets lost; the first check only starts the minute.
  queue.Push(13);
  EXPECT_EQ(log.Log().CountContaining(L"zero packets count"), 0u);
  clock.AdvanceMs(61'000);
  queue.Push(14);
  EXPECT_TRUE(log.Log().HasLine(L"Q: RTP stream zero packets count: 3"));
  // More losses in the same minute: no line until the next one.
  queue.Push(18);
  queue.Push(19);
  EXPECT_EQ(log.Log().CountContaining(L"zero packets count"), 1u);
  clock.AdvanceMs(60'000);
  queue.Push(20);
  EXPECT_EQ(log.Log().CountContaining(L"zero packets count: 3"), 2u);
  // Without losses the minute is not consulted: no line however long it is.
  clock.AdvanceMs(120'000);
  queue.Push(21);
  EXPECT_EQ(log.Log().CountContaining(L"zero packets count"), 2u);
}

}  // namespace
}  // namespace Network
