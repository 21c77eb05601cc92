#include "media/memory/aligned_memory_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "support/counting_debug_log.h"

namespace media {
namespace {

// The layout promise of owned memory: 32-byte aligned data, a capacity of whole 32-byte units
// and zeroed guards of 32 bytes before the data and after the capacity.
void ExpectSoundLayout(const AlignedMemoryBuffer& buffer) {
  EXPECT_LE(buffer.GetSize(), buffer.GetCapacity());
  if (buffer.GetData() == nullptr || buffer.IsExternal()) return;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 32, 0u);
  EXPECT_EQ(buffer.GetCapacity() % 32, 0u);
  for (size_t i = 1; i <= 32; ++i) EXPECT_EQ(buffer.GetData()[-static_cast<ptrdiff_t>(i)], 0) << -i;
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(buffer.GetData()[buffer.GetCapacity() + i], 0) << i;
}

// Allocations fail while set; otherwise they come from malloc filled with 0xCD, so that the
// guards are seen to be cleared by the buffer itself.
bool g_failAllocations = false;
void* PatternedAllocate(size_t alignment, size_t bytes) {
  if (g_failAllocations) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, alignment, bytes) != 0) return nullptr;
  std::memset(block, 0xCD, bytes);
  return block;
}

class AlignedMemoryBufferTest : public testing::Test {
 protected:
  void SetUp() override { impl::SetAlignedAllocatorForTesting(&PatternedAllocate); }
  void TearDown() override {
    g_failAllocations = false;
    impl::SetAlignedAllocatorForTesting(nullptr);
  }
};

TEST_F(AlignedMemoryBufferTest, SizesAndCapacities) {
  AlignedMemoryBuffer buffer;
  EXPECT_EQ(buffer.GetData(), nullptr);
  ASSERT_TRUE(buffer.Resize(1));
  EXPECT_EQ(buffer.GetCapacity(), 32u);
  EXPECT_EQ(buffer.GetSize(), 1u);
  buffer.GetData()[0] = 0x5A;
  ExpectSoundLayout(buffer);

  ASSERT_TRUE(buffer.Resize(33));
  EXPECT_EQ(buffer.GetCapacity(), 64u);
  EXPECT_EQ(buffer.GetSize(), 33u);
  EXPECT_EQ(buffer.GetData()[0], 0x5A);
  ExpectSoundLayout(buffer);

  // Shrinking keeps the memory.
  const uint8_t* data = buffer.GetData();
  ASSERT_TRUE(buffer.Resize(40));
  std::iota(buffer.GetData(), buffer.GetData() + 40, uint8_t{0});
  ASSERT_TRUE(buffer.Resize(2));
  EXPECT_EQ(buffer.GetData(), data);
  ASSERT_TRUE(buffer.Resize(40));

  // Exact reserve reallocates to the rounded capacity, keeping what fits.
  ASSERT_TRUE(buffer.Reserve(16, true));
  EXPECT_EQ(buffer.GetCapacity(), 32u);
  EXPECT_EQ(buffer.GetSize(), 32u);
  EXPECT_EQ(buffer.GetData()[31], 31);
  ExpectSoundLayout(buffer);
  // Not exact: large enough already.
  ASSERT_TRUE(buffer.Reserve(8, false));
  EXPECT_EQ(buffer.GetCapacity(), 32u);
  ASSERT_TRUE(buffer.Reserve(100, true));
  EXPECT_EQ(buffer.GetCapacity(), 128u);
  EXPECT_EQ(buffer.GetSize(), 32u);
  EXPECT_EQ(buffer.GetData()[31], 31);
  ExpectSoundLayout(buffer);

  ASSERT_TRUE(buffer.Reserve(0, true));
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST_F(AlignedMemoryBufferTest, PutDataAndDiscardFront) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  AlignedMemoryBuffer buffer;
  ASSERT_TRUE(buffer.PutDataToBuffer(0, bytes.data(), bytes.size()));
  ASSERT_TRUE(buffer.PutDataToBuffer(10, bytes.data(), bytes.size()));
  EXPECT_EQ(buffer.GetSize(), 20u);
  EXPECT_EQ(buffer.GetData()[19], 10);
  // Appending past the capacity grows and keeps the front.
  ASSERT_TRUE(buffer.PutDataToBuffer(30, bytes.data(), 5));
  EXPECT_EQ(buffer.GetSize(), 35u);
  EXPECT_EQ(buffer.GetCapacity(), 64u);
  EXPECT_EQ(buffer.GetData()[0], 1);
  EXPECT_EQ(buffer.GetData()[34], 5);
  ExpectSoundLayout(buffer);
  // A zero length cuts the data at the position.
  ASSERT_TRUE(buffer.PutDataToBuffer(10, bytes.data(), 0));
  EXPECT_EQ(buffer.GetSize(), 10u);

  {
    ScopedCountingDebugLog log;
    EXPECT_FALSE(buffer.PutDataToBuffer(4, nullptr, 3));
    ASSERT_EQ(log.Log().Count(), 1u);
    EXPECT_EQ(log.Log().Lines()[0].text, L"AlignedMemoryBuffer::PutDataToBuffer(): !pt_data");
    EXPECT_EQ(log.Log().Lines()[0].level, -1);
  }

  EXPECT_TRUE(buffer.DiscardFront(0));
  EXPECT_EQ(buffer.GetSize(), 4u);
  EXPECT_TRUE(buffer.DiscardFront(1));
  EXPECT_EQ(buffer.GetSize(), 3u);
  EXPECT_EQ(buffer.GetData()[0], 2);
  EXPECT_EQ(buffer.GetData()[2], 4);
  EXPECT_FALSE(buffer.DiscardFront(5));
  EXPECT_EQ(buffer.GetSize(), 0u);
  ASSERT_TRUE(buffer.Resize(3));
  EXPECT_TRUE(buffer.DiscardFront(3));
  EXPECT_EQ(buffer.GetSize(), 0u);
  ExpectSoundLayout(buffer);
}

TEST_F(AlignedMemoryBufferTest, ExternalMemoryNeverGrows) {
  std::vector<uint8_t> memory(100, 7);
  AlignedMemoryBuffer buffer;
  ASSERT_TRUE(buffer.Resize(64));  // owned memory first: SetExternal frees it
  buffer.SetExternal(memory.data(), 100, 40);
  EXPECT_TRUE(buffer.IsExternal());
  EXPECT_EQ(buffer.GetData(), memory.data());
  EXPECT_EQ(buffer.GetSize(), 40u);
  EXPECT_TRUE(buffer.Resize(100));
  EXPECT_FALSE(buffer.Resize(101));
  EXPECT_EQ(buffer.GetSize(), 100u);
  EXPECT_FALSE(buffer.Reserve(101, false));
  EXPECT_FALSE(buffer.Reserve(101, true));
  EXPECT_TRUE(buffer.Reserve(50, true));  // an external view is never reallocated
  EXPECT_EQ(buffer.GetData(), memory.data());
  EXPECT_FALSE(buffer.PutDataToBuffer(99, memory.data(), 2));
  ASSERT_TRUE(buffer.PutDataToBuffer(98, "ab", 2));
  EXPECT_EQ(memory[99], 'b');
  // A data size beyond the view is cut to it.
  buffer.SetExternal(memory.data(), 10, 11);
  EXPECT_EQ(buffer.GetSize(), 10u);
}

TEST_F(AlignedMemoryBufferTest, OneErrorLinePerRunOfFailures) {
  ScopedCountingDebugLog log;
  AlignedMemoryBuffer buffer;
  ASSERT_TRUE(buffer.Resize(10));
  buffer.GetData()[0] = 9;

  g_failAllocations = true;
  EXPECT_FALSE(buffer.Resize(100));
  EXPECT_FALSE(buffer.Reserve(1000, true));
  // The failures left the buffer as it was.
  EXPECT_EQ(buffer.GetSize(), 10u);
  EXPECT_EQ(buffer.GetCapacity(), 32u);
  EXPECT_EQ(buffer.GetData()[0], 9);
  ASSERT_EQ(log.Log().Count(), 1u);
  EXPECT_EQ(log.Log().Lines()[0].text,
            L"AlignedMemoryBuffer::_AllocateBufferMemory - aligned_malloc() has failed to "
            L"allocate 100 (0x64) bytes");
  EXPECT_EQ(log.Log().Lines()[0].level, -1);

  // A success anywhere ends the run: the next failure is logged again.
  g_failAllocations = false;
  AlignedMemoryBuffer other;
  ASSERT_TRUE(other.Resize(1));
  g_failAllocations = true;
  EXPECT_FALSE(buffer.Resize(300));
  ASSERT_EQ(log.Log().Count(), 2u);
  EXPECT_EQ(log.Log().Lines()[1].text,
            L"AlignedMemoryBuffer::_AllocateBufferMemory - aligned_malloc() has failed to "
            L"allocate 300 (0x12C) bytes");

  // A size whose block cannot even be computed fails the same way, without an allocation.
  g_failAllocations = false;
  ASSERT_TRUE(other.Reserve(64, true));
  EXPECT_FALSE(buffer.Resize(SIZE_MAX - 8));
  EXPECT_EQ(log.Log().Count(), 3u);
  ExpectSoundLayout(buffer);
}

}  // namespace
}  // namespace media
