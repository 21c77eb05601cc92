/*
 * Checks how a byte buffer keeps its contents, size and capacity apart while bytes are dropped,
 * added or zeroed. Counting supplies a full packet in which each byte holds its own position, so a
 * lost, moved or stale byte shows up when BytesOf copies the contents out for comparison.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "net/packet.h"
#include "support/packet_bytes.h"

namespace {

using Network::Packet;
using net_test::BytesOf;

// A packet holding 0, 1, ... count-1 in exactly `count` reserved bytes.
Network::PacketPtr Counting(size_t count) {
  // The packet comes out full, so a single further byte forces it to grow. A count of 0 appends
  // nothing and leaves it without memory.
  auto packet = Packet::Create(count);
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  packet->Append(bytes.data(), bytes.size());
  return packet;
}

TEST(PacketTest, CreateReservesExactlyAndIsEmpty) {
  auto none = Packet::Create(0);
  EXPECT_EQ(none->GetSize(), 0u);
  EXPECT_EQ(none->GetCapacity(), 0u);
  // With nothing reserved there is no block at all, so the pointer is null.
  EXPECT_EQ(none->GetData(), nullptr);

  Packet inPlace(1500);
  EXPECT_EQ(inPlace.GetSize(), 0u);
  EXPECT_EQ(inPlace.GetCapacity(), 1500u);
}

TEST(PacketTest, ConsumeDropsFromTheFront) {
  struct Case {
    size_t consume;
    std::vector<uint8_t> left;
  };
  // Consuming 11 of 10 bytes must empty the packet; an unchecked 10 - 11 in size_t would wrap to a
  // huge size.
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {3, {3, 4, 5, 6, 7, 8, 9}},
      {9, {9}},
      {10, {}},
      {11, {}},
  };
  for (const Case& c : cases) {
    auto packet = Counting(10);
    packet->Consume(c.consume);
    EXPECT_EQ(BytesOf(*packet), c.left) << "consume " << c.consume;
    EXPECT_EQ(packet->GetCapacity(), 10u);
  }
}

TEST(PacketTest, ResizeZeroesGainedBytesAndKeepsCapacityWhenShrinking) {
  auto packet = Counting(8);
  const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  packet->Resize(0);
  packet->Append(ff, 4);
  packet->Resize(2);
  EXPECT_EQ(packet->GetCapacity(), 8u);
  // The old bytes 2 and 3 are still in memory but come back as zero.
  packet->Resize(6);
  // Bytes 4 and 5 must be cleared too: they were last written by Counting, before the packet was
  // emptied and refilled.
  EXPECT_EQ(BytesOf(*packet), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(packet->GetCapacity(), 8u);
}

// The new capacity is the larger of the requested size and the old capacity plus half of it,
// rounded down.
TEST(PacketTest, ResizeBeyondCapacityGrowsByHalfOrToTheSize) {
  struct Case {
    size_t capacity;
    size_t resize;
    size_t grown;
  };
  const Case cases[] = {
      {8, 9, 12},    // one and a half times the old capacity
      {8, 20, 20},   // the size itself when larger
      {0, 5, 5},     // nothing reserved before
      {1, 2, 2},     // 1.5 rounds down to 1, the size wins
  };
  for (const Case& c : cases) {
    auto packet = Counting(c.capacity);
    packet->Resize(c.resize);
    EXPECT_EQ(packet->GetCapacity(), c.grown) << c.capacity << " -> " << c.resize;
    ASSERT_EQ(packet->GetSize(), c.resize);
    for (size_t i = 0; i < c.resize; ++i) {
      // For 8 -> 9, bytes 0 to 7 must survive the move to the new block and byte 8 must be zero.
      EXPECT_EQ(packet->GetData()[i], i < c.capacity ? i : 0u) << "byte " << i;
    }
  }
}

TEST(PacketTest, ReserveOnlyRaisesAndKeepsTheBytes) {
  auto packet = Counting(6);
  packet->Reserve(4);
  EXPECT_EQ(packet->GetCapacity(), 6u);
  packet->Reserve(6);
  EXPECT_EQ(packet->GetCapacity(), 6u);
  packet->Reserve(100);
  EXPECT_EQ(packet->GetCapacity(), 100u);
  EXPECT_EQ(BytesOf(*packet), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
}

TEST(PacketTest, AppendGrowsAndIgnoresNothingToAppend) {
  auto packet = Counting(4);
  // A null source is ignored even with a count of 3, and a valid source with a count of 0 changes
  // nothing either.
  packet->Append(nullptr, 3);
  packet->Append(packet->GetData(), 0);
  EXPECT_EQ(BytesOf(*packet), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(packet->GetCapacity(), 4u);

  const uint8_t more[3] = {7, 8, 9};
  packet->Append(more, 3);
  EXPECT_EQ(BytesOf(*packet), (std::vector<uint8_t>{0, 1, 2, 3, 7, 8, 9}));
  // Half again of 4 is 6, too little for the 7 bytes needed, so the size decides.
  EXPECT_EQ(packet->GetCapacity(), 7u);
}

TEST(PacketTest, AppendOfItsOwnBytesSurvivesTheReallocation) {
  auto packet = Counting(4);
  // The source lies in the packet's own block, which has to be replaced because 4 + 3 exceeds the
  // capacity of 4. Freeing the old block before copying from it would leave the source pointer
  // dangling.
  packet->Append(packet->GetData() + 1, 3);
  EXPECT_EQ(BytesOf(*packet), (std::vector<uint8_t>{0, 1, 2, 3, 1, 2, 3}));
}

}  // namespace
