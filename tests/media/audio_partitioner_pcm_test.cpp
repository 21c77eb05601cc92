/*
 * Checks that PCM fed in pieces comes back as float blocks of a fixed length, in order and without
 * gaps. Each sample value encodes its frame number, so a lost, repeated or swapped frame shows as
 * a wrong value. Record() hooks the block callback and keeps what it delivers in the fixture,
 * while Feed() or direct calls push the input. Blocks arrive during the feeding call, so they can
 * be compared as soon as it returns, together with the count of frames still waiting. The last
 * test sets a running feed against the destructor on another thread.
 */
#include "media/codecs/audio_partitioner_pcm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/buffers/audio_buffer.h"
#include "support/codec_drive.h"
#include "support/media_test_support.h"

namespace media {
namespace {

constexpr uint32_t kPartitionRate = 48000;

// Stereo frames numbered from `first`: frame i holds i / 2^15 in both channels.
std::vector<float> Numbered(size_t first, size_t count) {
  std::vector<float> samples;
  for (size_t i = first; i < first + count; ++i) {
    // Multiples of 1/32768 are exact in 16-bit and 24-bit PCM and in float, which lets the tests
    // compare blocks with ==. That holds up to frame 32767; the highest used here is 4799. The
    // second channel is negated, so swapped channels would show too.
    samples.push_back(float(i) / 32768.0f);
    samples.push_back(-float(i) / 32768.0f);
  }
  return samples;
}

class AudioPartitionerPcmTest : public MediaLibraryTest {
 protected:
  // Feeds PCM16 buffers of the given lengths in order, numbered on from frame 0.
  void Feed(AudioPartitionerPcm& partitioner, const std::vector<size_t>& lengths) {
    // Lengths {100, 100} become frames 0 to 99 and 100 to 199, one unbroken stream. The count
    // restarts at 0 on each call, so later buffers in a test are numbered by hand.
    size_t next = 0;
    for (const size_t length : lengths) {
      partitioner.PutBuffer(
          test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPartitionRate, 2, Numbered(next, length)));
      next += length;
    }
  }

  // Records every block seen.
  void Record(AudioPartitionerPcm& partitioner) {
    // The lambda keeps the fixture's address; the partitioners are locals of the test bodies, so
    // the fixture outlives them.
    partitioner.OnBlock = [this](AudioBuffer& block, int64_t& position) {
      blocks.push_back(test_support::ReadFloats(block));
      positions.push_back(position);
    };
  }

  std::vector<std::vector<float>> blocks;
  std::vector<int64_t> positions;
};

TEST_F(AudioPartitionerPcmTest, FiveFeedsOfAHundredMakeOneBlock) {
  AudioPartitionerPcm partitioner(AudioFormat(AudioCodecType::PCM32Float, kPartitionRate, 2), 480);
  Record(partitioner);
  Feed(partitioner, {100, 100, 100, 100});
  EXPECT_TRUE(blocks.empty());
  partitioner.PutBuffer(test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPartitionRate, 2, Numbered(400, 100)));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], Numbered(0, 480));
  EXPECT_EQ(positions[0], 0);
  EXPECT_EQ(partitioner.GetFillPosition(), 20);

  // The last 20 frames wait at the start of the block.
  partitioner.PutBuffer(test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPartitionRate, 2, Numbered(500, 460)));
  // 20 waiting frames plus 460 new ones fill the block exactly.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1], Numbered(480, 480));
}

TEST_F(AudioPartitionerPcmTest, OneLongFeedMakesSeveralBlocks) {
  AudioPartitionerPcm partitioner(AudioFormat(AudioCodecType::PCM32Float, kPartitionRate, 2), 480);
  Record(partitioner);
  partitioner.PutBuffer(test_support::MakePcmBuffer(AudioCodecType::PCM24Fixed, kPartitionRate, 2, Numbered(0, 1000)));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], Numbered(0, 480));
  EXPECT_EQ(blocks[1], Numbered(480, 480));
  // 1000 frames are two blocks of 480 and 40 left over.
  EXPECT_EQ(partitioner.GetFillPosition(), 40);

  // Per-channel float arrays feed the same way.
  std::vector<float> left(920);
  std::vector<float> right(920);
  for (size_t i = 0; i < 920; ++i) {
    left[i] = float(1000 + i) / 32768.0f;
    right[i] = -left[i];
  }
  const float* channels[] = {left.data(), right.data()};
  // 40 waiting frames plus 920 make 960, two blocks with nothing over. The first of them joins
  // frames 960 to 999 from the 24-bit buffer to 1000 to 1439 from the float arrays, so the input
  // type changes in mid-block.
  partitioner.PutFrames(channels, 920);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[2], Numbered(960, 480));
  EXPECT_EQ(blocks[3], Numbered(1440, 480));
  EXPECT_EQ(partitioner.GetFillPosition(), 0);
}

TEST_F(AudioPartitionerPcmTest, NothingToFeedOrNowhereToPutIt) {
  AudioPartitionerPcm partitioner(AudioFormat(AudioCodecType::PCM32Float, kPartitionRate, 2), 480);
  Record(partitioner);
  partitioner.PutBuffer(test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPartitionRate, 2, {}));
  partitioner.PutBuffer(AudioBufferPtr());
  partitioner.PutFrames(nullptr, 480);
  EXPECT_EQ(partitioner.GetFillPosition(), 0);

  // A buffer the conversion refuses (compressed) copies nothing and completes no block.
  partitioner.PutBuffer(AudioBufferPtr(AudioFormat(AudioCodecType::OPUS, kPartitionRate, 2), ByteCount{4000}));
  EXPECT_EQ(partitioner.GetFillPosition(), 0);
  EXPECT_TRUE(blocks.empty());

  AudioPartitionerPcm none(AudioFormat(AudioCodecType::PCM32Float, kPartitionRate, 2), 0);
  // All three partitioners record into the same `blocks`, so one stray block from an earlier one
  // would fail the later checks too.
  Record(none);
  none.PutBuffer(test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPartitionRate, 2, Numbered(0, 1000)));
  EXPECT_TRUE(blocks.empty());
  AudioPartitionerPcm compressed(AudioFormat(AudioCodecType::OPUS, kPartitionRate, 2), 480);
  Record(compressed);
  compressed.PutBuffer(test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPartitionRate, 2, Numbered(0, 1000)));
  EXPECT_TRUE(blocks.empty());
}

// The capture thread is inside a feed (in the block callback) when another thread destroys the
// partitioner: destruction waits for the feed to finish.
TEST_F(AudioPartitionerPcmTest, DestructionWaitsForARunningFeed) {
  for (int round = 0; round < 10; ++round) {
    auto partitioner = std::make_unique<AudioPartitionerPcm>(AudioFormat(AudioCodecType::PCM32Float, kPartitionRate, 2), 480);
    std::mutex mutex;
    std::condition_variable changed;
    bool inCallback = false;
    std::atomic<int> blocksSeen{0};
    partitioner->OnBlock = [&](AudioBuffer& block, int64_t&) {
      if (blocksSeen++ == 0) {
        {
          // The lock is released before the sleep; held through it, it would keep the main thread
          // from returning from its wait until the callback was nearly over.
          const std::lock_guard lock(mutex);
          inCallback = true;
        }
        changed.notify_all();
        // Real time: long enough for the other thread to reach the destructor's lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_EQ(block.GetNumFrames(), 480u);
    };
    const AudioBufferPtr input = test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPartitionRate, 2, Numbered(0, 4800));
    std::thread capture([&] { partitioner->PutBuffer(input); });
    {
      std::unique_lock lock(mutex);
      // The predicate covers a callback that ran before this wait began, as well as spurious
      // wakeups.
      changed.wait(lock, [&] { return inCallback; });
    }
    // By now the capture thread has read the pointer and is inside PutBuffer, so clearing it here
    // races only with the feed itself.
    partitioner.reset();
    capture.join();
    // 4800 frames are ten blocks. The destructor was called around the first, so a count of ten
    // means the other nine were still delivered.
    EXPECT_EQ(blocksSeen.load(), 10);
  }
}

}  // namespace
}  // namespace media
