// The loop's socket table: where sockets land, when it grows and shrinks, and what a remove of a
// socket that is not where its index says does.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/loop/net_manager.h"
#include "net/loop/socket_table.h"
#include "support/stream_debug_log.h"
#include "support/test_sock.h"

namespace {

using namespace Network;
using net_test::TestSock;

class SocketTableTest : public ::testing::Test {
 protected:
  // The weight is set before the socket goes into a table, because the table adds it to its load
  // on insert.
  std::shared_ptr<TestSock> NewSocket(uint32_t weight = 1000) {
    auto socket = std::make_shared<TestSock>(&_loop, kSockEventRead, kSocketKindUdp);
    socket->SetLoadWeight(weight);
    return socket;
  }
  void Add(SocketTable& table, const std::shared_ptr<TestSock>& socket) {
    // Growth is a separate step and goes first, so that the insert finds the table at its new
    // size.
    table.GrowIfNeeded();
    table.Insert(socket);
  }

  // Declared before the loop, so it is made first and destroyed last and is in place for the
  // loop's whole life.
  net_test::ScopedStreamDebugLog _log;
  // Sockets get a pointer to this loop. The tests hold them in local variables, which go before
  // the fixture does.
  NetManager _loop{L"Table", false, false};
};

TEST_F(SocketTableTest, TheFirstSocketsLandEveryThirdSlotOfA128SlotTable) {
  SocketTable table;
  std::vector<std::shared_ptr<TestSock>> sockets;
  // The first slot used is 3, not 0. Four sockets leave 128 - 4 = 124 slots free and weigh 4 x
  // 1000 = 4000.
  for (int32_t expected : {3, 6, 9, 12}) {
    sockets.push_back(NewSocket());
    Add(table, sockets.back());
    EXPECT_EQ(sockets.back()->GetServiceIndex(), expected);
  }
  EXPECT_EQ(table.Size(), 128u);
  EXPECT_EQ(table.Free(), 124u);
  EXPECT_EQ(table.Load(), 4000u);
}

TEST_F(SocketTableTest, With85SocketsTheNextAddGrowsTo256) {
  SocketTable table;
  std::vector<std::shared_ptr<TestSock>> sockets;
  // 85 sockets leave 128 - 85 = 43 slots free. The next add doubles the table before inserting,
  // which leaves 256 - 86 = 170.
  for (int i = 0; i < 85; ++i) {
    sockets.push_back(NewSocket());
    Add(table, sockets.back());
  }
  EXPECT_EQ(table.Size(), 128u);
  EXPECT_EQ(table.Free(), 43u);
  sockets.push_back(NewSocket());
  Add(table, sockets.back());
  EXPECT_EQ(table.Size(), 256u);
  EXPECT_EQ(table.Free(), 170u);
  // Every socket sits where its index says.
  std::vector<std::shared_ptr<BaseSock>> snapshot;
  table.Snapshot(snapshot);
  ASSERT_EQ(snapshot.size(), 86u);
  // Strictly rising indexes show that the snapshot follows slot order and that no two sockets
  // share an index after the move to the larger table.
  for (size_t i = 1; i < snapshot.size(); ++i) {
    EXPECT_LT(snapshot[i - 1]->GetServiceIndex(), snapshot[i]->GetServiceIndex());
  }
}

TEST_F(SocketTableTest, RemovingTheOnlySocketShrinksTo43AndTheNextAddGrowsAgain) {
  SocketTable table;
  auto socket = NewSocket(250);
  Add(table, socket);
  std::shared_ptr<BaseSock> kept;
  EXPECT_EQ(table.Remove(*socket, kept), SocketTable::RemoveOutcome::kRemoved);
  // Remove hands out the table's own reference, so the caller decides when to let go of it.
  EXPECT_EQ(kept.get(), socket.get());
  EXPECT_EQ(socket->GetServiceIndex(), -1);
  // Remove leaves the size alone; shrinking is a step of its own.
  EXPECT_EQ(table.Size(), 128u);
  EXPECT_TRUE(table.ShrinkIfNeeded());
  EXPECT_EQ(table.Size(), 43u);
  EXPECT_EQ(table.Free(), 43u);
  EXPECT_EQ(table.Load(), 0u);
  // The table now has 43 free slots, as many as with 85 sockets in 128 slots, and here too the
  // next add makes it grow.
  Add(table, socket);
  EXPECT_EQ(table.Size(), 128u);
}

TEST_F(SocketTableTest, TheLoadTakenOffIsTheLoadAddedEvenWhenTheWeightChanged) {
  SocketTable table;
  auto socket = NewSocket(1000);
  Add(table, socket);
  socket->SetLoadWeight(5);  // an open record with another weight
  std::shared_ptr<BaseSock> kept;
  // The table must take off the 1000 it added. Subtracting the current weight of 5 would leave a
  // load of 995 with no socket in the table.
  table.Remove(*socket, kept);
  EXPECT_EQ(table.Load(), 0u);
}

TEST_F(SocketTableTest, ARemoveOfASocketNotWhereItsIndexSaysChangesNothing) {
  SocketTable table;
  auto inTable = NewSocket();
  auto stray = NewSocket();
  Add(table, inTable);
  std::shared_ptr<BaseSock> kept;
  EXPECT_EQ(table.Remove(*stray, kept), SocketTable::RemoveOutcome::kNotInTable);
  // The index now points at a slot that another socket holds. Remove must compare the socket as
  // well as the index, or it would drop inTable instead.
  stray->SetServiceIndex(inTable->GetServiceIndex());
  EXPECT_EQ(table.Remove(*stray, kept), SocketTable::RemoveOutcome::kSlotHoldsOther);
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(table.Used(), 1u);
  // Puts back the index of a socket that is in no table before the stray one is destroyed.
  stray->SetServiceIndex(-1);
}

TEST_F(SocketTableTest, TakeAllEmptiesTheTableAndFreesEveryIndex) {
  SocketTable table;
  auto first = NewSocket();
  auto second = NewSocket();
  Add(table, first);
  Add(table, second);
  std::vector<std::shared_ptr<BaseSock>> taken;
  table.TakeAll(taken);
  ASSERT_EQ(taken.size(), 2u);
  // Sockets come out in slot order, here the order of adding. The size drops to 0, unlike a
  // shrink, which left 43 slots.
  EXPECT_EQ(taken[0].get(), first.get());
  EXPECT_EQ(first->GetServiceIndex(), -1);
  EXPECT_EQ(second->GetServiceIndex(), -1);
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Load(), 0u);
}

}  // namespace
