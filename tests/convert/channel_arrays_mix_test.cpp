// Per-channel arrays to and from blocks, mixing with gains, and downmix to mono.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "convert/channels/channel_arrays.h"
#include "convert/channels/downmix.h"
#include "convert/channels/mix.h"

namespace convert {
namespace {

TEST(ChannelArraysTest, WritesAndReadsWithOffsetsAndNullArrays) {
  // One channel, interleaved write with array offset 5.
  std::vector<int16_t> array(10);
  for (int i = 0; i < 10; ++i) array[i] = static_cast<int16_t>(i * 100);
  std::vector<int16_t> block(6, -1);
  const void* one[] = {array.data()};
  // The block offset 2 and the array offset 5 are independent: array[5] to array[7] land in
  // block[2] to block[4], and the -1 on either side shows that nothing else is written.
  ASSERT_TRUE(WriteChannelsToInterleaved(block.data(), 16, false, 2, one, 16, false, 5, 3, 1));
  EXPECT_EQ(block, (std::vector<int16_t>{-1, -1, 500, 600, 700, -1}));

  // A null array for channel 1 of 3 leaves that channel alone; float arrays into 16 and 8 bits.
  const float left[2] = {1.0f, -1.0f}, right[2] = {0.0f, 0.5f};
  const void* arrays[] = {left, nullptr, right};
  std::vector<int16_t> stereo(6, 9);
  // Despite its name, the block has 3 channels and 2 frames. 0.5 becomes 0.5 * 32768 = 16384,
  // while 1.0 would give 32768 and is limited to 32767.
  ASSERT_TRUE(WriteChannelsToInterleaved(stereo.data(), 16, false, 0, arrays, 32, true, 0, 2, 3));
  EXPECT_EQ(stereo, (std::vector<int16_t>{32767, 9, 0, -32768, 9, 16384}));
  std::vector<uint8_t> planar8(6, 9);
  // Each plane holds 2 frames, so channel 1 owns the two nines in the middle. Unsigned 8-bit is
  // centred on 128: 0.5 gives 128 + 64 = 192, and 1.0 is limited to 255.
  ASSERT_TRUE(WriteChannelsToPlanar(planar8.data(), 8, false, 0, arrays, 32, true, 0, 2, 3, 2));
  EXPECT_EQ(planar8, (std::vector<uint8_t>{255, 0, 9, 9, 128, 192}));

  // Planar read: start frame 10, count 4, 48 frames per plane, 2 channels.
  std::vector<int32_t> planes(96);
  // The value tells the position, so a wrong plane or frame shows up: channel 1 starts at index
  // 48.
  for (int i = 0; i < 96; ++i) planes[i] = i << 8;
  std::vector<uint8_t> a(4), b(4);
  void* out[] = {a.data(), b.data()};
  ASSERT_TRUE(ReadPlanarToChannels(out, 8, false, 0, planes.data(), 32, false, 10, 4, 2, 48));
  EXPECT_EQ(a, (std::vector<uint8_t>{128, 128, 128, 128}));  // small values keep only the top byte
  std::vector<float> fa(5, 7.0f), fb(5, 7.0f);
  float* fout[] = {fa.data(), fb.data()};
  // Array offset 1 leaves element 0 at 7.0. Element 4 receives frame 10 + 3 = 13, which for
  // channel 1 is index 48 + 13 = 61.
  ASSERT_TRUE(ReadPlanarToChannelsFloat32(fout, 1, planes.data(), 32, false, 10, 4, 2, 48));
  EXPECT_EQ(fa[0], 7.0f);
  EXPECT_EQ(fa[1], static_cast<float>(10 << 8) / 2147483648.f);
  EXPECT_EQ(fb[4], static_cast<float>(61 << 8) / 2147483648.f);

  // Interleaved read of 24-bit into 24-bit arrays is a byte copy.
  const uint8_t packed[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t c0[6] = {}, c1[6] = {};
  void* bytes[] = {c0, c1};
  ASSERT_TRUE(ReadInterleavedToChannels(bytes, 24, false, 0, packed, 24, false, 0, 2, 2));
  EXPECT_EQ(std::vector<uint8_t>(c0, c0 + 6), (std::vector<uint8_t>{1, 2, 3, 7, 8, 9}));
  EXPECT_EQ(std::vector<uint8_t>(c1, c1 + 6), (std::vector<uint8_t>{4, 5, 6, 10, 11, 12}));
  float* fbytes[] = {fa.data(), nullptr};
  // Reads frame 1 only, and the null second array is skipped. Bytes 7, 8, 9 are little-endian
  // 0x090807, moved up 8 bits to the 32-bit scale before the division by 2^31.
  ASSERT_TRUE(ReadInterleavedToChannelsFloat32(fbytes, 0, packed, 24, false, 1, 1, 2));
  EXPECT_EQ(fa[0], static_cast<float>(0x090807 << 8) / 2147483648.f);
}

TEST(ChannelArraysTest, RefusalsAndNothingToDo) {
  int16_t block[4] = {5, 5, 5, 5};
  const int16_t src[4] = {1, 2, 3, 4};
  const void* arrays[] = {src, src};
  // A 16-bit float type is refused, whether it is the destination here or the arrays' type further
  // down.
  EXPECT_FALSE(WriteChannelsToInterleaved(block, 16, true, 0, arrays, 16, false, 0, 2, 2));
  EXPECT_FALSE(WriteChannelsToPlanar(block, 16, false, 0, arrays, 24, true, 0, 2, 2, 2));
  void* out[] = {block, block};
  EXPECT_FALSE(ReadInterleavedToChannels(out, 16, true, 0, src, 16, false, 0, 2, 2));
  EXPECT_FALSE(ReadPlanarToChannels(out, 16, false, 0, src, 12, false, 0, 2, 2, 2));
  // Zero frames, zero channels and a null array list count as success with nothing to do, not as
  // errors.
  EXPECT_TRUE(WriteChannelsToInterleaved(block, 16, false, 0, arrays, 16, false, 0, 0, 2));
  EXPECT_TRUE(WriteChannelsToPlanar(block, 16, false, 0, arrays, 16, false, 0, 2, 0, 2));
  EXPECT_TRUE(ReadInterleavedToChannelsFloat32(nullptr, 0, src, 16, false, 0, 2, 2));
  // The source and output arrays differ from 5 or point at this block, so the one check covers the
  // refused writes, the refused reads and the empty calls.
  EXPECT_EQ(std::vector<int16_t>(block, block + 4), std::vector<int16_t>(4, 5));
}

TEST(MixTest, GainsAndSelections) {
  {
    float d = 1.0f;
    const int16_t s = 16384;
    // The first gain applies to the destination, the second to the source: 1.0 * 0.5 + 0.5 * 0.5 =
    // 0.75.
    ASSERT_TRUE(MixSamplesByChannelMask(&d, 32, true, &s, 16, false, 1, 1, 1, 0.5, 0.5));
    EXPECT_EQ(d, 0.75f);
  }
  {
    float d = 0.8f;
    const float s = 0.8f;
    ASSERT_TRUE(MixSamplesByChannelMask(&d, 32, true, &s, 32, true, 1, 1, 1, 1.0, 1.0));
    EXPECT_EQ(d, 1.6f);  // not limited
  }
  {
    double d = 0.3;
    const uint8_t s = 64;
    // Unsigned 64 is (64 - 128) / 128 = -0.5, and the destination gain of 0 drops the old 0.3.
    ASSERT_TRUE(MixSamplesByChannelMask(&d, 64, true, &s, 8, false, 1, 1, 1, 0.0, 1.0));
    EXPECT_EQ(d, -0.5);
  }
  {
    const double s = 0.1;
    double d64 = 5;
    float d32 = 5;
    ASSERT_TRUE(MixSamplesByChannelMask(&d64, 64, true, &s, 64, true, 1, 1, 1, 0.0, 1.0));
    ASSERT_TRUE(MixSamplesByChannelMask(&d32, 32, true, &s, 64, true, 1, 1, 1, 0.0, 1.0));
    // Exact equality shows that a double source reaches a double destination without being rounded
    // to float on the way.
    EXPECT_EQ(d64, 0.1);
    EXPECT_EQ(d32, 0.1f);
  }
  // 2 channels, mask 0b10, 3 frames: only channel 1 is mixed, from a 3-sample source.
  float stereo[6] = {0.1f, 0.0f, 0.2f, 0.0f, 0.3f, 0.0f};
  const float mono[3] = {0.5f, 0.25f, -1.0f};
  // The source is compact, with samples for the selected channels only, so mono[f] goes to
  // stereo[f * 2 + 1].
  ASSERT_TRUE(MixSamplesByChannelMask(stereo, 32, true, mono, 32, true, 3, 2, 0b10, 1.0, 1.0));
  EXPECT_EQ(std::vector<float>(stereo, stereo + 6), (std::vector<float>{0.1f, 0.5f, 0.2f, 0.25f, 0.3f, -1.0f}));
  // 32 channels, mask 1: only channel 0, from a one-channel source.
  std::vector<float> wide(64, 1.0f);
  const float two[2] = {1.0f, 2.0f};
  ASSERT_TRUE(MixSamplesByChannelMask(wide.data(), 32, true, two, 32, true, 2, 32, 1, 1.0, 1.0));
  EXPECT_EQ(wide[0], 2.0f);
  // Channel 0 of frame 1 sits at 1 * 32 + 0: 1.0 + 2.0 = 3.0.
  EXPECT_EQ(wide[32], 3.0f);
  EXPECT_EQ(wide[1], 1.0f);
  // Refusals and nothing to do.
  int16_t integer = 3;
  EXPECT_FALSE(MixSamplesByChannelMask(&integer, 16, false, two, 32, true, 1, 1, 1, 1.0, 1.0));
  EXPECT_EQ(integer, 3);
  // An unsupported source type and more than 32 channels both report success without mixing, so
  // true does not prove that samples changed.
  EXPECT_TRUE(MixSamplesByChannelMask(wide.data(), 32, true, two, 24, true, 1, 1, 1, 1.0, 1.0));
  EXPECT_TRUE(MixSamplesByChannelMask(wide.data(), 32, true, two, 32, true, 1, 33, 1, 1.0, 1.0));
  EXPECT_EQ(wide[0], 2.0f);
}

// The sequential-sum definition, written out plainly.
template <typename T>
T ReferenceFrame(const std::vector<int16_t>& frame) {
  // Adds in channel order and in T, because the test compares for exact equality and another order
  // could round differently. The frame must not be empty.
  T sum = static_cast<T>(frame[0]);
  for (size_t c = 1; c < frame.size(); ++c) sum += static_cast<T>(frame[c]);
  // Scale and average form one factor, computed in T before it is applied: {32767, 32767} gives
  // 65534 / 65536.
  return sum * (static_cast<T>(1.0 / 32768) / static_cast<T>(frame.size()));
}

TEST(DownmixTest, MatchesSequentialSumAndExamples) {
  std::mt19937_64 rng(5);
  for (uint32_t channels = 2; channels <= 7; ++channels) {
    // Blocks of any power of two from 2 to 256 leave one frame over, so a remainder is covered as
    // well.
    constexpr uint64_t kFrames = 257;
    std::vector<int16_t> src(kFrames * channels);
    for (auto& v : src) v = static_cast<int16_t>(rng());
    std::vector<float> mono32(kFrames);
    std::vector<double> mono64(kFrames);
    ASSERT_TRUE(DownmixToMono(mono32.data(), 32, true, src.data(), 16, false, kFrames, channels));
    ASSERT_TRUE(DownmixToMono(mono64.data(), 64, true, src.data(), 16, false, kFrames, channels));
    for (uint64_t f = 0; f < kFrames; ++f) {
      const std::vector<int16_t> frame(src.begin() + static_cast<long>(f * channels),
                                       src.begin() + static_cast<long>((f + 1) * channels));
      ASSERT_EQ(mono32[f], ReferenceFrame<float>(frame));
      ASSERT_EQ(mono64[f], ReferenceFrame<double>(frame));
    }
  }
  const int16_t pair[4] = {16384, -16384, 32767, 32767};
  float out[2];
  ASSERT_TRUE(DownmixToMono(out, 32, true, pair, 16, false, 2, 2));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 32767.0f / 32768.0f);
  const uint8_t bytes[2] = {255, 128};
  // 255 and 128 are 127 and 0 around the centre, so the mean is 127 / (128 * 2).
  ASSERT_TRUE(DownmixToMono(out, 32, true, bytes, 8, false, 1, 2));
  EXPECT_EQ(out[0], 127.0f / 256.0f);
  // One channel is a plain conversion; float sources are not limited.
  const float loud[2] = {3.0f, 5.0f};
  double wide[2];
  ASSERT_TRUE(DownmixToMono(wide, 64, true, loud, 32, true, 2, 1));
  EXPECT_EQ(wide[1], 5.0);
  // (3 + 5) / 2 = 4, well above 1.0 and kept as it is.
  ASSERT_TRUE(DownmixToMono(wide, 64, true, loud, 32, true, 1, 2));
  EXPECT_EQ(wide[0], 4.0);
  // Refusals and nothing to do.
  out[0] = 9;
  EXPECT_FALSE(DownmixToMono(out, 32, false, pair, 16, false, 2, 2));
  EXPECT_FALSE(DownmixToMono(out, 32, true, pair, 16, true, 2, 2));
  // Zero channels is success without output, and so out[0] keeps its 9.
  EXPECT_TRUE(DownmixToMono(out, 32, true, pair, 16, false, 2, 0));
  EXPECT_EQ(out[0], 9.0f);
}

}  // namespace
}  // namespace convert
