// Two minutes of the double-server client against servers that reset their links every one to
// five seconds while both sides keep talking: nothing crashes, descriptors and memory stay
// level, every message a server posted while one of its links was up reaches the owner exactly
// once, and every message the owner sent while a link was up reaches the server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "links/double_server/json_double_server_client_interface.h"
#include "links/json_msg/common_msgs.h"
#include "support/link_fixture.h"
#include "support/open_descriptors.h"

namespace Redundancy {
namespace {

using namespace std::chrono_literals;
using fake_servers::LinkRecord;
using fake_servers::ServerId;
using Clock = std::chrono::steady_clock;

using test_support::OpenDescriptors;

size_t ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// A message and whether it must arrive: sent while a link of its server was up.
struct Sent {
  uint32_t id = 0;
  int server = 0;
  Clock::time_point time;
  bool linkUp = false;
};

class DoubleServerSoakTest : public links_test::LinkFixture {
 protected:
  DoubleServerSoakTest() : LinkFixture(false) {}
  ~DoubleServerSoakTest() override { _client.reset(); }

  std::shared_ptr<IJsonDoubleServerClient> _client;
  std::mutex _mutex;
  std::map<uint32_t, int> _arrived[2];  // msg_id: copies the owner popped
};

TEST_F(DoubleServerSoakTest, RandomResetsForTwoMinutes) {
  StartPair();
  JsonDoubleServerClientParams params;
  params.Name = L"Ingest";
  params.ReceiveTimeoutMs = 10000;
  params.SendTimeoutMs = 1000;
  params.LinkEventCallback = [this](RedundancyRole server, Network::JsonMsgChanEvent event, uint32_t) {
    if (event != Network::JsonMsgChanEvent::IncomingMessage) return;
    while (Network::JsonMsgPtr message = _client->PopIncoming(server)) {
      std::lock_guard<std::mutex> lock(_mutex);
      ++_arrived[static_cast<int>(server)][message->GetMsgId()];
    }
  };
  _client = IJsonDoubleServerClient::Create(*_loop, params);
  ErrInfo error = ERR_INFO("soak");
  ASSERT_TRUE(_client
                  ->SetupConnections(error, {{LinkTo("127.0.0.1"), LinkTo("127.0.0.2")},
                                             {LinkTo("127.0.0.3"), LinkTo("127.0.0.4")}})
                  .IsOk());
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::B, true));
  ASSERT_TRUE(_events.WaitFor([&](const auto&) { return _client->GetLinkStates() == 15; }, 10s));

  std::atomic<bool> running{true};
  std::mutex sentMutex;
  std::vector<Sent> fromServers, fromOwner;
  std::thread talker([&] {
    while (running.load()) {
      for (int server : {0, 1}) {
        const ServerId id = static_cast<ServerId>(server);
        // Up when both ends hold a link of the server: the server's view alone would count a
        // link the client has given up but the server has not yet seen go.
        const bool ownerUp = (_client->GetLinkStates() >> (2 * server) & 3u) != 0;
        const bool up = ownerUp && _pair->OpenLinks(id) > 0;
        const uint32_t posted = _pair->Post(id, {{"msg", "ping"}});
        auto ping = std::make_shared<Network::JsonMsgPing>();
        const bool sent = _client->Send(ping, static_cast<RedundancyRole>(server));
        std::lock_guard<std::mutex> lock(sentMutex);
        fromServers.push_back({posted, server, Clock::now(), up});
        if (sent) fromOwner.push_back({ping->GetMsgId(), server, Clock::now(), ownerUp});
      }
      // Real time: a message each way every 50 ms.
      std::this_thread::sleep_for(50ms);
    }
  });

  std::mt19937 random(20);
  std::vector<std::pair<int, Clock::time_point>> resets;
  const size_t descriptorsBefore = OpenDescriptors();
  size_t memoryAfterWarmUp = 0;
  const auto end = Clock::now() + 120s;
  while (Clock::now() < end) {
    // Real time: a reset every one to five seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 + random() % 4000));
    if (memoryAfterWarmUp == 0 && Clock::now() > end - 90s) memoryAfterWarmUp = ResidentKiB();
    const int server = static_cast<int>(random() % 2);
    resets.emplace_back(server, Clock::now());
    _pair->ResetLinks(static_cast<ServerId>(server));
  }
  // Let both servers' links come back and the last messages arrive.
  ASSERT_TRUE(_events.WaitFor([&](const auto&) { return _client->GetLinkStates() == 15; }, 10s));
  running = false;
  talker.join();
  // Real time: the last messages are on their way.
  std::this_thread::sleep_for(500ms);

  // A message in flight when its links were reset, or sent before the sender saw the reset, may
  // be lost with them.
  auto nearReset = [&](const Sent& sent) {
    for (const auto& [server, time] : resets) {
      if (server == sent.server && (sent.time < time ? time - sent.time : sent.time - time) < 500ms) return true;
    }
    return false;
  };
  // For a failure message: how far the nearest reset of the server was.
  auto nearestResetMs = [&](const Sent& sent) {
    int64_t nearest = INT64_MAX;
    for (const auto& [server, time] : resets) {
      if (server != sent.server) continue;
      const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(sent.time - time).count();
      if (std::llabs(ms) < std::llabs(nearest)) nearest = ms;
    }
    return nearest;
  };
  std::lock_guard<std::mutex> lock(_mutex);
  size_t checked = 0;
  for (const Sent& sent : fromServers) {
    const auto found = _arrived[sent.server].find(sent.id);
    const int copies = found == _arrived[sent.server].end() ? 0 : found->second;
    EXPECT_LE(copies, 1) << "server " << sent.server << " msg_id " << sent.id;
    if (sent.linkUp && !nearReset(sent)) {
      EXPECT_EQ(copies, 1) << "server " << sent.server << " msg_id " << sent.id << ", nearest reset "
                           << nearestResetMs(sent) << " ms";
      ++checked;
    }
  }
  EXPECT_GT(checked, fromServers.size() / 2);

  std::map<uint32_t, int> atServer[2];
  for (int server : {0, 1}) {
    for (const LinkRecord& record : _pair->Records(static_cast<ServerId>(server))) {
      if (record.received && record.Type() == "ping") ++atServer[server][record.message["msg_id"].get<uint32_t>()];
    }
  }
  for (const Sent& sent : fromOwner) {
    const int copies = atServer[sent.server][sent.id];
    EXPECT_LE(copies, 2) << "one copy per link at most";
    if (sent.linkUp && !nearReset(sent)) {
      EXPECT_GE(copies, 1) << "server " << sent.server << " msg_id " << sent.id << ", nearest reset "
                           << nearestResetMs(sent) << " ms";
    }
  }

  EXPECT_LE(OpenDescriptors(), descriptorsBefore + 2);
  EXPECT_LT(ResidentKiB(), memoryAfterWarmUp + 16 * 1024) << "KiB";
}

}  // namespace
}  // namespace Redundancy
