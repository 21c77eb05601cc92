// Whole-block layout changes and the range copy between blocks of any type, layout and
// channel count.
#include <gtest/gtest.h>

#include <vector>

#include "convert/element_convert.h"
#include "convert/channels/layout_convert.h"
#include "convert/range_copy.h"

namespace convert {
namespace {

// The arguments after the two blocks are frames, then channels, then the bit width and float flag
// of the non-float side: here 3 frames of 2 channels of 16-bit integers.
TEST(LayoutConvertTest, StereoSplitsIntoPlanesAndComesBack) {
  const int16_t interleaved[6] = {100, -200, 300, -400, 16384, -32768};
  float planar[6];
  ASSERT_TRUE(ConvertInterleavedToPlanarFloat32(planar, interleaved, 3, 2, 16, false));
  // The first plane holds frames 0 to 2 of channel 0, the second those of channel 1. Each sample
  // is divided by 32768, so 16384 gives 0.5 and -32768 gives -1.0.
  const float expected[6] = {100 / 32768.f, 300 / 32768.f, 0.5f, -200 / 32768.f, -400 / 32768.f, -1.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(planar[i], expected[i]) << i;
  int16_t back[6];
  // The way back can be compared exactly, because a float's 24-bit significand holds every 16-bit
  // value divided by 32768 without rounding.
  ASSERT_TRUE(ConvertFloat32PlanarToInterleaved(back, 16, false, planar, 3, 2));
  EXPECT_EQ(std::vector<int16_t>(back, back + 6), std::vector<int16_t>(interleaved, interleaved + 6));

  // The general entries give the same blocks.
  uint8_t planar8[6];
  // Going through 8 bits drops the low byte, so most samples cannot return exactly: 300 becomes
  // 129, which reads back as 1/128.
  ASSERT_TRUE(ConvertInterleavedToPlanar(planar8, 8, false, interleaved, 3, 2, 16, false));
  float again[6];
  ASSERT_TRUE(ConvertPlanarToInterleaved(again, 32, true, planar8, 3, 2, 8, false));
  // Index 4 is frame 2, channel 0. Its 16384 is a multiple of 256 and survives: 16384 / 256 + 128
  // = 192, and (192 - 128) / 128 = 0.5.
  EXPECT_EQ(again[4], 0.5f);
}

TEST(LayoutConvertTest, EdgeCasesAndRefusals) {
  const int32_t src[4] = {1 << 30, -(1 << 30), 0, 0};
  float one[4] = {}, run[4] = {};
  // With one channel both layouts are the same sequence, so the layout change must equal the plain
  // sample run.
  ASSERT_TRUE(ConvertInterleavedToPlanarFloat32(one, src, 4, 1, 32, false));
  ASSERT_TRUE(ConvertSamplesToFloat32(run, src, 4, 1, 32, false));
  EXPECT_EQ(std::vector<float>(one, one + 4), std::vector<float>(run, run + 4));

  float untouched[4] = {9, 9, 9, 9};
  // Zero frames or zero channels count as success and write nothing. The three calls after these
  // two are refused for their type: 24-bit float, 16-bit float and 64-bit integer. All five share
  // one output array, so a single check for 9 at the end covers them.
  EXPECT_TRUE(ConvertInterleavedToPlanarFloat32(untouched, src, 0, 2, 32, false));
  EXPECT_TRUE(ConvertPlanarToInterleavedFloat32(untouched, src, 2, 0, 32, false));
  EXPECT_FALSE(ConvertInterleavedToPlanarFloat32(untouched, src, 2, 2, 24, true));
  EXPECT_FALSE(ConvertFloat32PlanarToInterleaved(untouched, 16, true, one, 2, 2));
  EXPECT_FALSE(ConvertInterleavedToPlanar(untouched, 32, true, src, 2, 2, 64, false));
  for (const float v : untouched) EXPECT_EQ(v, 9);

  // 32-bit float on both sides only rearranges, bit for bit.
  const float f[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  float p[4];
  ASSERT_TRUE(ConvertInterleavedToPlanarFloat32(p, f, 2, 2, 32, true));
  EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{0.1f, 0.3f, 0.2f, 0.4f}));

  const uint8_t silent[4] = {128, 128, 128, 128};
  // Starting from 1 proves that the zeros were written and not just left there.
  float zeros[4] = {1, 1, 1, 1};
  ASSERT_TRUE(ConvertPlanarToInterleavedFloat32(zeros, silent, 2, 2, 8, false));
  for (const float v : zeros) EXPECT_EQ(v, 0.0f);
}

constexpr int32_t kI = 1;  // interleaved
constexpr int32_t kP = 0;  // planar

TEST(RangeCopyTest, CountIsCutToBothBlocks) {
  std::vector<int16_t> dst(10, 7);
  const std::vector<int16_t> src = {1, 2, 3, 4, 5};
  // The count is the smallest of the 100 asked for, the 10 - 8 = 2 frames left in the destination
  // and the 5 left in the source.
  EXPECT_EQ(ConvertSamplesRange(dst.data(), 16, false, 8, 10, 1, kI, src.data(), 16, false, 0, 5, 1, kI, 100), 2u);
  EXPECT_EQ(dst, (std::vector<int16_t>{7, 7, 7, 7, 7, 7, 7, 7, 1, 2}));
}

TEST(RangeCopyTest, NothingToCopyOrBadArgumentsWriteNothing) {
  std::vector<int16_t> dst(8, 7);
  const std::vector<int16_t> src(8, 1);
  // Both blocks hold 4 stereo frames, and the defaults describe a valid copy, so each call below
  // spoils one argument only.
  const auto copy = [&](uint64_t dstStart, uint64_t srcStart, int32_t dstLayout, int32_t srcLayout, uint64_t n,
                        int32_t dstBits = 16, bool dstFloat = false, uint32_t channels = 2) {
    return ConvertSamplesRange(dst.data(), dstBits, dstFloat, dstStart, 4, channels, dstLayout, src.data(), 16, false,
                               srcStart, 4, 2, srcLayout, n);
  };
  // A start equal to the frame count leaves no frames. The later calls use a zero count, layout
  // value 2 on either side, 24-bit float, and zero channels.
  EXPECT_EQ(copy(4, 0, kI, kI, 4), 0u);
  EXPECT_EQ(copy(0, 4, kI, kI, 4), 0u);
  EXPECT_EQ(copy(0, 0, kI, kI, 0), 0u);
  EXPECT_EQ(copy(0, 0, 2, kI, 4), 0u);
  EXPECT_EQ(copy(0, 0, kP, 2, 4), 0u);
  EXPECT_EQ(copy(0, 0, kI, kI, 4, 24, true), 0u);
  EXPECT_EQ(copy(0, 0, kI, kI, 4, 16, false, 0), 0u);
  EXPECT_EQ(dst, std::vector<int16_t>(8, 7));
}

TEST(RangeCopyTest, ExtraDestinationChannelsGetSilenceOnlyInCopiedFrames) {
  for (const int32_t dstLayout : {kI, kP}) {
    SCOPED_TRACE(dstLayout);
    // Stereo unsigned 8-bit destination of 4 frames from a mono 16-bit source, frames 1 and 2.
    std::vector<uint8_t> dst(8, 7);
    const std::vector<int16_t> src = {-32768, 256, 32767};
    // Of the 5 frames asked for, the destination has room for 3 from frame 1 and the source has 2
    // left, so 2 are copied.
    ASSERT_EQ(ConvertSamplesRange(dst.data(), 8, false, 1, 4, 2, dstLayout, src.data(), 16, false, 1, 3, 1, kI, 5), 2u);
    // 256 becomes 129 and 32767 becomes 255, while channel 1 gets 128, the unsigned 8-bit zero
    // level. Frames 0 and 3 keep 7 in both channels. In the planar block channel 1 starts at index
    // 4.
    const std::vector<uint8_t> expected = dstLayout == kI ? std::vector<uint8_t>{7, 7, 129, 128, 255, 128, 7, 7}
                                                          : std::vector<uint8_t>{7, 129, 255, 7, 7, 128, 128, 7};
    EXPECT_EQ(dst, expected);
  }
}

TEST(RangeCopyTest, EveryLayoutPairAndChannelCountMatchesSampleFormula) {
  // Source: 6 frames; destination: 9 frames; copy 4 frames from source frame 1 to destination
  // frame 3 (and whole-block cases with starts 0), every channel-count pair up to 3.
  for (const int32_t dstLayout : {kI, kP}) {
    for (const int32_t srcLayout : {kI, kP}) {
      for (uint32_t dc = 1; dc <= 3; ++dc) {
        for (uint32_t sc = 1; sc <= 3; ++sc) {
          for (const bool whole : {false, true}) {
            // The partial case copies 5 frames: the source has 6 - 1 = 5 left and the destination
            // room for 9 - 3 = 6. Unequal starts and block sizes expose a mix-up of the two sides.
            const uint64_t dFrames = whole ? 6 : 9, sFrames = 6, dStart = whole ? 0 : 3, sStart = whole ? 0 : 1;
            std::vector<uint8_t> src(sFrames * sc);
            // Each source byte is different, so a sample taken from the wrong frame or channel
            // shows up.
            for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(10 + i);
            // The fill of 1 cannot be mistaken for output, since converted samples are multiples
            // of 256 and silence is 0.
            std::vector<int16_t> dst(dFrames * dc, 1);
            const uint64_t n = ConvertSamplesRange(dst.data(), 16, false, dStart, dFrames, dc, dstLayout, src.data(),
                                                   8, false, sStart, sFrames, sc, srcLayout, 100);
            ASSERT_EQ(n, whole ? 6u : 5u);
            for (uint64_t f = 0; f < dFrames; ++f) {
              for (uint32_t c = 0; c < dc; ++c) {
                // A plane is as long as the whole block, not the copied range, so the planar index
                // steps by dFrames here and by sFrames for the source.
                const int16_t got = dst[dstLayout == kI ? f * dc + c : c * dFrames + f];
                int16_t want = 1;
                if (f >= dStart && f < dStart + n) {
                  const uint64_t sf = f - dStart + sStart;
                  // Source byte 10, for example, gives (10 - 128) * 256 = -30208. A channel the
                  // source lacks is expected to be 0.
                  want = c < sc ? static_cast<int16_t>((src[srcLayout == kI ? sf * sc + c : c * sFrames + sf] - 128) * 256)
                                : 0;
                }
                ASSERT_EQ(got, want) << "layouts " << dstLayout << srcLayout << " channels " << dc << sc << " frame "
                                     << f << " channel " << c << (whole ? " whole" : "");
              }
            }
          }
        }
      }
    }
  }
}

TEST(RangeCopyTest, EqualFloatBlocksCopyBitForBit) {
  // The samples are held and compared as integers, because as floats a NaN would not equal itself
  // and -0.0 would equal 0.0.
  const std::vector<uint32_t> bits = {0x7FC00001u, 0x80000000u, 0x3F800000u, 0x00000001u};
  std::vector<uint32_t> dst(4);
  ASSERT_EQ(ConvertSamplesRange(dst.data(), 32, true, 0, 2, 2, kI, bits.data(), 32, true, 0, 2, 2, kI, 2), 2u);
  EXPECT_EQ(dst, bits);
}

}  // namespace
}  // namespace convert
