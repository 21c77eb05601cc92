// A unit controller's link under floods of datagrams, against the fake unit: the unit's time
// requests from its own address neither grow the link's memory nor hold up the controller's own
// requests, and junk from any host neither reaches the message reader from a host that is not the
// unit nor spends the process's line budget (the real debug log with its 10 000 lines a minute).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "support/controller_fixture.h"
#include "support/kept_debug_log.h"
#include "support/peak_memory.h"
#include "support/raw_unit_peer.h"
#include "support/wait_for.h"
#include "units/controllers/device_base.h"

namespace units_test {
namespace {

using namespace std::chrono_literals;
using Kestrune::UnitTypeCode;
using test_support::WaitFor;

// A "get_time" datagram as the unit writes it, into `bytes` (whose room is kept: the flood
// allocates nothing per datagram).
void WriteGetTimeDatagram(uint32_t id, fake_unit::Bytes& bytes) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, "{\"msg\":\"get_time\",\"msg_id\":%u}", id);
  bytes.assign(text, text + length + 1);  // with its NUL
}

class UnitLinkFloodTest : public ControllerFixture {
 protected:
  // A KM4 with two inputs, connected and streaming.
  void StartStreaming() {
    fake_unit::FakeUnitOptions options;
    options.description.inputs = 2;
    StartUnit(UnitTypeCode::KM4, options);
    Create(UnitTypeCode::KM4);
    _settings = Settings();
    ASSERT_TRUE(_device->Init(_settings).IsOk());
    Kestrune::DeviceAudioParams params;
    params.RtpBasePort = FreeRtpBase("127.0.0.1", 2);
    ASSERT_NE(params.RtpBasePort, 0);
    ASSERT_TRUE(_device->Start(params).IsOk());
    ASSERT_TRUE(WaitFor([&] { return _unit->RtpTarget(1).has_value(); }, 2s));
  }
  fake_unit::Endpoint Controller() const {
    return fake_unit::Endpoint{"127.0.0.1", _settings.LocalPort};
  }
  Network::JsonUdpConnectStats LinkStats() const {
    return dynamic_cast<const Kestrune::DeviceBase&>(*_device).GetLinkStatistics();
  }

  Kestrune::DeviceSettings _settings;
};

TEST_F(UnitLinkFloodTest, AGetTimeFloodLeavesOneAnswerWaitingAndStopStillSwitchesTheInputsOff) {
  StartStreaming();
  // From the unit's address, other ports: any host can send that. Unpaced, from two threads, so
  // that the controller's socket always has datagrams waiting.
#ifdef TREVANNA_SANITIZED
  // A fifth, which still queues thousands of answers without the bound and keeps the test to a
  // few seconds on a loaded machine.
  constexpr uint32_t kHandled = 10000;
#else
  constexpr uint32_t kHandled = 50000;
#endif
  constexpr uint32_t kFlooders = 2;
  std::atomic<uint32_t> sent{0};
  std::atomic<bool> stopFlood{false};
  const long residentBefore = test_support::ResidentKilobytes();
  // Run on until Stop is over, so that Stop meets the flood too; end on their own after a minute,
  // so that a Stop held up by the flood fails the test rather than hangs it.
  std::vector<std::thread> flooders;
  for (uint32_t f = 0; f < kFlooders; ++f) {
    flooders.emplace_back([&, f] {
      const RawUnitPeer spoofer("127.0.1.2");
      const fake_unit::Endpoint to = Controller();
      fake_unit::Bytes datagram;
      const auto end = std::chrono::steady_clock::now() + 60s;
      for (uint32_t id = 1 + f; !stopFlood.load() && std::chrono::steady_clock::now() < end; id += kFlooders) {
        WriteGetTimeDatagram(id, datagram);
        spoofer.SendBytes(to, datagram);
        ++sent;
      }
    });
  }
  const std::shared_ptr<void> joinFlooders(nullptr, [&](void*) {
    stopFlood = true;
    for (std::thread& flooder : flooders) flooder.join();
  });
  ASSERT_TRUE(WaitFor([&] { return LinkStats().Received >= kHandled; }, 120s));

  const size_t running = _unit->RecordCount();
  const auto stopAt = std::chrono::steady_clock::now();
  _device->Stop();
  const auto off = _unit->WaitForMessage("set_inputs", 5s, running);
  const long grownKb = test_support::ResidentKilobytes() - residentBefore;
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->message["inputs"], (nlohmann::json{"off", "off"}));
  EXPECT_LT(off->time - stopAt, 2s);
  EXPECT_FALSE(_unit->RtpTarget(0).has_value());
  EXPECT_FALSE(_unit->RtpTarget(1).has_value());

  // What waited to be sent was a request of the controller's and one "cur_time" at most; the
  // other answers were dropped and counted.
  const Network::JsonUdpConnectStats stats = LinkStats();
  EXPECT_LE(stats.LongestSendQueue, 2u);
  EXPECT_GT(stats.AnswersDropped, 0u);
  std::printf("get_time flood: %u sent, %u received, %u answers dropped, set_inputs off after %.3f s, resident +%ld KiB\n",
              sent.load(), stats.Received, stats.AnswersDropped,
              std::chrono::duration<double>(off->time - stopAt).count(), grownKb);
#ifndef TREVANNA_SANITIZED
  // The sanitizers hold freed memory back for a while, which would count here.
  EXPECT_LT(grownKb, 8 * 1024);
#endif
}

// The process debug log as the program runs it (10 000 lines a minute), for the whole test.
class UnitLinkJunkTest : public UnitLinkFloodTest {
 protected:
  ~UnitLinkJunkTest() override {
    _device.reset();
    _unit.reset();
  }

  test_support::KeptDebugLog _keeper{L"unit-link-junk"};
};

TEST_F(UnitLinkJunkTest, JunkFromAnyHostLeavesTheLineBudgetToTheRestOfTheProgram) {
  StartStreaming();
  const fake_unit::Bytes junk{'n', 'o', 't', ' ', 'j', 's', 'o', 'n', 0};
  // A message of a known type that does not read: its reason goes into the link's one line.
  const std::string unreadableText = R"({"msg":"dev_info","msg_id":7})";
  fake_unit::Bytes unreadable(unreadableText.begin(), unreadableText.end());
  unreadable.push_back(0);
  struct Case {
    std::string sender;
    const fake_unit::Bytes& datagram;
    uint32_t count;
    std::wstring line;                                  // what the junk's lines say
    uint32_t Network::JsonUdpConnectStats::*counter;    // where the link counts it
  };
  // The foreign host's junk is dropped unread; the unit's host's (spoofed) is read and refused.
  const Case cases[] = {
      {"127.0.0.9", junk, 200000, L"dropped: not from the host of", &Network::JsonUdpConnectStats::ForeignSenders},
      {"127.0.1.2", junk, 50000, L"bad message received from", &Network::JsonUdpConnectStats::BadMessages},
      {"127.0.1.2", unreadable, 50000, L"bad message received from", &Network::JsonUdpConnectStats::BadMessages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    RawUnitPeer junkPeer(c.sender);
    const std::wstring other = L"Ingest: a line of another subsystem during junk from " +
                               std::wstring(c.sender.begin(), c.sender.end());
    const size_t linesBefore = _keeper.Containing(c.line).size();  // of an earlier case with this line
    const auto begin = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < c.count; ++i) {
      junkPeer.SendBytes(Controller(), c.datagram);
      if (i == c.count / 2) LogWrite(GetEnvironmentDebugLog(), 0, std::wstring(other));
    }
    // Until the controller has read what its socket kept: the count stands still.
    uint32_t seen = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          const uint32_t before = LinkStats().*c.counter;
          std::this_thread::sleep_for(200ms);  // real time: the socket loop reading on
          seen = LinkStats().*c.counter;
          return seen == before && seen != 0;
        },
        60s));
    // Real time: the next junk line is let through only a second after the last one.
    std::this_thread::sleep_for(1100ms);
    ASSERT_TRUE(junkPeer.SendBytes(Controller(), c.datagram));
    ASSERT_TRUE(WaitFor([&] { return LinkStats().*c.counter == seen + 1; }, 5s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    ASSERT_TRUE(_keeper.WaitForLine(other, 5s));
    // About one line a second, and together they account for every junk datagram read.
    const std::vector<test_support::KeptLine> lines = _keeper.WaitForLinesAccountingFor(c.line, seen + 1, 5s);
    ASSERT_EQ(test_support::AccountedFor(lines), seen + 1u)
        << lines.size() << " lines for " << seen + 1 << " datagrams";
    EXPECT_LE(lines.size() - linesBefore, seconds + 2) << seconds << " s";
    EXPECT_GT(seen, c.count / 100) << "the flood hardly reached the controller";
    std::printf("junk from %s: %u sent, %u read, %zu lines in %.1f s\n", c.sender.c_str(), c.count + 1, seen + 1,
                lines.size(), seconds);
  }
  // The unit's own link is still heard.
  const size_t before = _unit->RecordCount();
  ASSERT_NE(_unit->SendGetTime(), 0u);
  EXPECT_TRUE(_unit->WaitForMessage("cur_time", 2s, before).has_value());
}

}  // namespace
}  // namespace units_test
