// The relay between the server links and the brain: one event per link change, one event for
// the arrivals at a server while such an event waits (however many messages arrive), and none
// after Detach, which waits for a callback in flight (the links may be destroyed right after it).

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "ingest/server/server_link_event_relay.h"
#include "ingest/server/server_link_events.h"

namespace {

using Network::JsonMsgChanEvent;
using Redundancy::RedundancyRole;

TEST(ServerLinkEventRelay, PostsEachLinkChangeAndOneArrivalsEventPerServerUntilTheBrainTakesIt) {
  std::vector<Sync::EventPtr> posted;
  QorIngest::ServerLinkEventRelay relay([&posted](const Sync::EventPtr& event) { posted.push_back(event); });
  relay.OnLinkEvent(RedundancyRole::A, JsonMsgChanEvent::ConnectionState, 1);  // not attached: nothing
  EXPECT_TRUE(posted.empty());
  relay.Attach();
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::ConnectionState, 3);
  for (int i = 0; i < 1000; ++i) relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::IncomingMessage, 3);
  relay.OnLinkEvent(RedundancyRole::A, JsonMsgChanEvent::IncomingMessage, 1);
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::Nothing, 3);
  ASSERT_EQ(posted.size(), 3u);
  const auto& change = static_cast<const Sync::DoubleServerTcpConnChangedEvent&>(*posted[0]);
  EXPECT_EQ(change.id, 5);
  EXPECT_EQ(change.data.server, 1u);
  EXPECT_EQ(change.data.linkStates, 3u);
  EXPECT_EQ(posted[1]->id, 6);
  EXPECT_EQ(static_cast<const Sync::DoubleServerTcpMessageEvent&>(*posted[1]).data.server, 1u);
  EXPECT_EQ(static_cast<const Sync::DoubleServerTcpMessageEvent&>(*posted[2]).data.server, 0u);

  // The brain took B's event: the next arrival posts another; posting again while it waits does not.
  relay.TakeArrivals(1);
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::IncomingMessage, 3);
  relay.PostArrivals(1);
  ASSERT_EQ(posted.size(), 4u);
  relay.TakeArrivals(1);
  relay.PostArrivals(1);
  EXPECT_EQ(posted.size(), 5u);

  relay.Detach();
  relay.TakeArrivals(1);
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::ConnectionState, 0);
  relay.OnLinkEvent(RedundancyRole::B, JsonMsgChanEvent::IncomingMessage, 0);
  EXPECT_EQ(posted.size(), 5u);
}

// Under the sanitizers: nothing is posted after Detach while another thread keeps calling back.
TEST(ServerLinkEventRelay, DetachWaitsForTheCallbackInFlight) {
  std::atomic<int> posted{0};
  QorIngest::ServerLinkEventRelay relay([&posted](const Sync::EventPtr&) { ++posted; });
  relay.Attach();
  std::atomic<bool> stop{false};
  std::promise<void> calledOnce;
  std::thread caller([&] {
    bool first = true;
    while (!stop.load()) {
      relay.OnLinkEvent(RedundancyRole::A, JsonMsgChanEvent::ConnectionState, 1);
      relay.TakeArrivals(0);
      relay.OnLinkEvent(RedundancyRole::A, JsonMsgChanEvent::IncomingMessage, 1);
      if (std::exchange(first, false)) calledOnce.set_value();
    }
  });
  calledOnce.get_future().wait();
  relay.Detach();
  const int afterDetach = posted.load();
  stop = true;
  caller.join();
  EXPECT_EQ(posted.load(), afterDetach);
}

}  // namespace
