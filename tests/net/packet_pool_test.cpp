#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "net/packet_pool.h"

namespace {

using Network::PacketPool;
using Network::PacketPtr;

TEST(PacketPoolTest, APacketComesBackWhenItsOwnerLetsItGoAndIsUsedAgain) {
  const std::shared_ptr<PacketPool> pool = PacketPool::Create(1500, 4);
  // Made full, before any packet is asked for.
  EXPECT_EQ(pool->GetMade(), 4u);
  EXPECT_EQ(pool->GetFree(), 4u);
  PacketPtr first = pool->Get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSize(), 0u);
  EXPECT_GE(first->GetCapacity(), 1500u);
  first->Append("abc", 3);
  const Network::Packet* address = first.get();
  // Let go on another thread, as a socket loop or a link does.
  std::thread([packet = std::move(first)]() mutable { packet.reset(); }).join();
  EXPECT_EQ(pool->GetFree(), 4u);
  PacketPtr again = pool->Get();
  EXPECT_EQ(again.get(), address);
  EXPECT_EQ(again->GetSize(), 0u);  // empty again
  EXPECT_EQ(pool->GetMade(), 4u);

  // A shared handle made from it returns it with the last holder.
  Network::SharedPacketPtr shared(std::move(again));
  Network::SharedPacketPtr second = shared;
  shared.reset();
  EXPECT_EQ(pool->GetFree(), 3u);
  second.reset();
  EXPECT_EQ(pool->GetFree(), 4u);
}

TEST(PacketPoolTest, GrowsWithThePacketsOutAndKeepsAtMostItsLimit) {
  const std::shared_ptr<PacketPool> pool = PacketPool::Create(64, 2);
  std::vector<PacketPtr> out;
  for (int i = 0; i < 5; ++i) out.push_back(pool->Get());
  EXPECT_EQ(pool->GetMade(), 5u);  // the two made with it, three more
  out.clear();
  EXPECT_EQ(pool->GetFree(), 2u);  // the other three are freed
  for (int i = 0; i < 2; ++i) out.push_back(pool->Get());
  EXPECT_EQ(pool->GetMade(), 5u);
}

TEST(PacketPoolTest, PacketsOutliveTheirOwnersPool) {
  std::shared_ptr<PacketPool> pool = PacketPool::Create(16, 2);
  PacketPtr kept = pool->Get();
  PacketPtr free = pool->Get();
  free.reset();
  const std::weak_ptr<PacketPool> watch = pool;
  pool.reset();
  EXPECT_FALSE(watch.expired());  // the packet still out holds it
  kept->Append("x", 1);
  kept.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
