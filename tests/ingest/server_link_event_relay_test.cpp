// The relay between the server links and the brain: one event per link change, one per waiting
// message in order, and none after Detach, which waits for a callback in flight (the links may
// be destroyed right after it).

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ingest/server/server_link_event_relay.h"
#include "ingest/server/server_link_events.h"
#include "links/json_msg/common_msgs.h"

namespace {

using Network::JsonMsgChanEvent;
using Redundancy::RedundancyRole;

class QueueLinks final : public Redundancy::IJsonDoubleServerClient {
 public:
  ErrInfo SetupConnections(ErrInfo& error, const Redundancy::JsonDoubleServerLinkConfig&) override { return error; }
  bool ControlLinkToServer(RedundancyRole, bool) override { return false; }
  void SetTimeouts(Redundancy::RedundancyRole, const Network::JsonTcpTimeouts&) override {}
  Network::JsonTcpTimeouts GetTimeouts(Redundancy::RedundancyRole) override { return {}; }
  void SetBinaryEnabled(Redundancy::RedundancyRole, bool, bool) override {}
  bool IsConnected(uint32_t) override { return false; }
  uint32_t GetLinkStates() override { return 0; }
  void CleanupConnections() override {}
  bool Send(const Network::JsonMsgPtr&, RedundancyRole) override { return false; }
  Network::JsonMsgPtr PopIncoming(RedundancyRole role) override {
    const auto server = static_cast<size_t>(role);
    std::lock_guard<std::mutex> lock(mutex);
    if (queue[server].empty()) return nullptr;
    auto message = queue[server].front();
    queue[server].pop_front();
    return message;
  }
  std::mutex mutex;
  std::deque<Network::JsonMsgPtr> queue[2];
};

TEST(ServerLinkEventRelay, PostsLinkChangesAndEachWaitingMessageInOrder) {
  std::vector<Sync::EventPtr> posted;
  QorIngest::ServerLinkEventRelay relay([&posted](const Sync::EventPtr& event) { posted.push_back(event); });
  QueueLinks links;
  relay.OnLinkEvent(RedundancyRole::A, JsonMsgChanEvent::ConnectionState, 1);  // not attached: nothing
  EXPECT_TRUE(posted.empty());
  relay.Attach(&links);
  auto first = std::make_shared<Network::JsonMsgPing>();
  auto second = std::make_shared<Network::JsonMsgPing>();
  links.queue[1] = {first, second};
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::ConnectionState, 3);
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::IncomingMessage, 3);
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::Nothing, 3);
  ASSERT_EQ(posted.size(), 3u);
  const auto& change = static_cast<const Sync::DoubleServerTcpConnChangedEvent&>(*posted[0]);
  EXPECT_EQ(change.id, 5);
  EXPECT_EQ(change.data.server, 1u);
  EXPECT_EQ(change.data.linkStates, 3u);
  EXPECT_EQ(posted[1]->id, 6);
  EXPECT_EQ(static_cast<const Sync::DoubleServerTcpMessageEvent&>(*posted[1]).data.message, first);
  EXPECT_EQ(static_cast<const Sync::DoubleServerTcpMessageEvent&>(*posted[2]).data.message, second);
  relay.Detach();
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::ConnectionState, 0);
  EXPECT_EQ(posted.size(), 3u);
}

// Under the sanitizers: the links go right after Detach while another thread keeps calling back.
TEST(ServerLinkEventRelay, DetachWaitsForTheCallbackInFlight) {
  std::atomic<int> posted{0};
  QorIngest::ServerLinkEventRelay relay([&posted](const Sync::EventPtr&) { ++posted; });
  auto links = std::make_unique<QueueLinks>();
  relay.Attach(links.get());
  std::atomic<bool> stop{false};
  std::promise<void> calledOnce;
  std::thread caller([&] {
    bool first = true;
    while (!stop.load()) {
      {
        std::lock_guard<std::mutex> lock(links->mutex);
        if (links->queue[0].size() < 4) links->queue[0].push_back(std::make_shared<Network::JsonMsgPing>());
      }
      relay.OnLinkEvent(RedundancyRole::A, JsonMsgChanEvent::IncomingMessage, 1);
      if (std::exchange(first, false)) calledOnce.set_value();
    }
  });
  calledOnce.get_future().wait();
  relay.Detach();
  const int afterDetach = posted.load();
  // The caller's lock of the queue is its own; the relay no longer touches the links.
  stop = true;
  caller.join();
  EXPECT_EQ(posted.load(), afterDetach);
  links.reset();
}

}  // namespace
