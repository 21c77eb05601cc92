// Channel-mask gathers, scatters, counting and silence.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "convert/channels/channel_mask.h"
#include "convert/channels/mask_gather.h"
#include "convert/channels/mask_scatter.h"
#include "convert/silence.h"

namespace convert {
namespace {

using MaskFn = std::function<bool(void*, const void*, uint64_t, uint32_t, uint32_t)>;

// One layout pair: the gather and the scatter between a full and a compact block of that pair,
// both 16-bit, with the full side's layout first.
struct LayoutPair {
  const char* name;
  // The two flags choose the index formula in the test: frame * channels + channel when
  // interleaved, channel * frames + frame when planar. They have to agree with the functions in
  // the same row.
  bool fullInterleaved;
  bool compactInterleaved;
  // Takes the full block as source and the compact one as destination; scatter goes the other way,
  // with the same channel count and mask, both describing the full side.
  MaskFn gather;
  MaskFn scatter;
};

std::vector<LayoutPair> LayoutPairs() {
  const auto bind = [](auto fn) {
    // Fixes both sample types to 16-bit integer and reorders the arguments: the destination type
    // follows its pointer, while the source type comes last.
    return [fn](void* d, const void* s, uint64_t frames, uint32_t channels, uint32_t mask) {
      return fn(d, 16, false, s, frames, channels, mask, 16, false);
    };
  };
  // Names of the mixed-layout functions put the source layout first, so in the I/P row the scatter
  // is PlanarToInterleaved, the reverse of its gather.
  return {
      {"I/I", true, true, bind(ConvertSamplesByChannelMask), bind(ScatterSamplesByChannelMask)},
      {"I/P", true, false, bind(ConvertInterleavedToPlanarByChannelMask), bind(ScatterPlanarToInterleavedByChannelMask)},
      {"P/I", false, true, bind(ConvertPlanarToInterleavedByChannelMask), bind(ScatterInterleavedToPlanarByChannelMask)},
      {"P/P", false, false, bind(ConvertPlanarByChannelMask), bind(ScatterPlanarByChannelMask)},
  };
}

TEST(ChannelMaskTest, GatherThenScatterIsIdentityAndScatterLeavesOthersAlone) {
  constexpr uint64_t kFrames = 5;
  for (const LayoutPair& pair : LayoutPairs()) {
    for (uint32_t channels = 1; channels <= 8; ++channels) {
      // Runs through every non-empty mask, so n is at least 1. For 1 to 8 channels that makes 502
      // masks per layout pair.
      for (uint32_t mask = 1; mask < (1u << channels); ++mask) {
        SCOPED_TRACE(std::string(pair.name) + " channels " + std::to_string(channels) + " mask " + std::to_string(mask));
        const uint32_t n = CountMaskChannels(channels, mask);
        std::vector<int16_t> full(kFrames * channels);
        // The samples are distinct and start at 1000, so none can be mistaken for the guard's -1
        // or the target's 0.
        for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<int16_t>(1000 + i);
        std::vector<int16_t> compact(kFrames * n + 1, -1);  // one guard sample
        ASSERT_TRUE(pair.gather(compact.data(), full.data(), kFrames, channels, mask));
        ASSERT_EQ(compact.back(), -1);
        // Compact sample of selected channel c (j-th) in frame f.
        uint32_t j = 0;
        // c counts channels of the full block, j those of the compact one. With 4 channels and
        // mask 0b1010, channel 3 is j = 1, so interleaved frame 2 moves from full[2 * 4 + 3] to
        // compact[2 * 2 + 1].
        for (uint32_t c = 0; c < channels; ++c) {
          if ((mask >> c & 1) == 0) continue;
          for (uint64_t f = 0; f < kFrames; ++f) {
            const int16_t want = full[pair.fullInterleaved ? f * channels + c : c * kFrames + f];
            ASSERT_EQ(compact[pair.compactInterleaved ? f * n + j : j * kFrames + f], want);
          }
          ++j;
        }
        // Starts at zero so that a write to an unselected channel shows up: only selected
        // positions may get their original value back.
        std::vector<int16_t> target(full.size(), 0);
        ASSERT_TRUE(pair.scatter(target.data(), compact.data(), kFrames, channels, mask));
        for (uint32_t c = 0; c < channels; ++c) {
          for (uint64_t f = 0; f < kFrames; ++f) {
            const size_t at = pair.fullInterleaved ? f * channels + c : c * kFrames + f;
            ASSERT_EQ(target[at], (mask >> c & 1) ? full[at] : 0) << "channel " << c << " frame " << f;
          }
        }
      }
    }
  }
}

TEST(ChannelMaskTest, GatherExamples) {
  // 4 channels, mask 0b1010, 2 frames: channels 1 and 3 of each frame.
  const int16_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float dst[4];
  // Frame 0 gives 2 and 4, frame 1 gives 6 and 8, each divided by 32768.
  ASSERT_TRUE(ConvertSamplesByChannelMaskToFloat32(dst, src, 2, 4, 0b1010, 16, false));
  EXPECT_EQ(std::vector<float>(dst, dst + 4), (std::vector<float>{2 / 32768.f, 4 / 32768.f, 6 / 32768.f, 8 / 32768.f}));

  // Into unsigned 8-bit, 3 channels, mask 0b101.
  const int16_t frame[3] = {-32768, 5, 32767};
  uint8_t bytes[2];
  // Channel 1 with its 5 is skipped. The extremes map to the ends of the unsigned range: -32768 to
  // 0 and 32767 to 255.
  ASSERT_TRUE(ConvertSamplesByChannelMask(bytes, 8, false, frame, 1, 3, 0b101, 16, false));
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 255);

  // 32 planar channels, mask of bits 0 and 31: planes 0 and 31 in that order.
  std::vector<int32_t> planes(32 * 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<int32_t>(i) << 16;
  float two[4];
  // With 2 frames per plane, plane 31 starts at index 62. The interleaved output alternates planes
  // 0 and 31, so two[1] is sample 62 and two[3] is sample 63.
  ASSERT_TRUE(ConvertPlanarToInterleavedByChannelMaskToFloat32(two, planes.data(), 2, 32, 0x80000001u, 32, false));
  EXPECT_EQ(two[0], 0.0f);
  EXPECT_EQ(two[1], static_cast<float>(62 << 16) / 2147483648.f);
  EXPECT_EQ(two[3], static_cast<float>(63 << 16) / 2147483648.f);

  // A 64-bit float 0.0 gathered into unsigned 8-bit is 128.
  const double zeros[2] = {0.0, -0.0};
  uint8_t silent[2] = {};
  // Negative zero must give the same centre value as positive zero.
  ASSERT_TRUE(ConvertPlanarByChannelMask(silent, 8, false, zeros, 1, 2, 0b11, 64, true));
  EXPECT_EQ(silent[0], 128);
  EXPECT_EQ(silent[1], 128);
}

TEST(ChannelMaskTest, ScatterExamples) {
  // 4 destination channels, mask 0b0110, 2 frames, from 32-bit float into 16-bit.
  const float src[4] = {0.5f, -0.5f, 0.25f, 1.0f};
  int16_t dst[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // Frame 0 puts 16384 and -16384 into channels 1 and 2, frame 1 puts 8192 and the limited 32767.
  // Channels 0 and 3 keep their 9.
  ASSERT_TRUE(ScatterSamplesByChannelMask(dst, 16, false, src, 2, 4, 0b0110, 32, true));
  EXPECT_EQ(std::vector<int16_t>(dst, dst + 8), (std::vector<int16_t>{9, 16384, -16384, 9, 9, 8192, 32767, 9}));

  // 16-bit 0 into unsigned 8-bit: 128.
  const int16_t zeros[2] = {0, 0};
  uint8_t bytes[2] = {};
  ASSERT_TRUE(ScatterSamplesByChannelMask(bytes, 8, false, zeros, 1, 2, 0b11, 16, false));
  EXPECT_EQ(bytes[0], 128);
  EXPECT_EQ(bytes[1], 128);
}

TEST(ChannelMaskTest, NothingSelectedOrUnsupportedTypes) {
  // 66 samples hold 2 frames of 33 channels, the largest block the calls below describe.
  int16_t src[66] = {};
  int16_t dst[66];
  std::fill(std::begin(dst), std::end(dst), int16_t{7});
  const auto untouched = [&] { return std::all_of(std::begin(dst), std::end(dst), [](int16_t v) { return v == 7; }); };
  for (const LayoutPair& pair : LayoutPairs()) {
    SCOPED_TRACE(pair.name);
    // Each call in this loop reports success and writes nothing, so callers can't tell an empty
    // selection from a finished copy by the result.
    EXPECT_TRUE(pair.gather(dst, src, 2, 33, 0xFFFFFFFFu));   // more than 32 channels
    EXPECT_TRUE(pair.scatter(dst, src, 2, 33, 0xFFFFFFFFu));
    EXPECT_TRUE(pair.gather(dst, src, 2, 2, 0xFFFF00u));      // bits above the channel count
    EXPECT_TRUE(pair.gather(dst, src, 2, 1, 0b10));           // one channel without bit 0
    EXPECT_TRUE(pair.scatter(dst, src, 0, 2, 0b11));
    EXPECT_TRUE(pair.gather(dst, src, 2, 0, 0b11));
    EXPECT_TRUE(untouched());
  }
  // An unsupported destination type is refused by every entry.
  EXPECT_FALSE(ConvertSamplesByChannelMask(dst, 24, true, src, 2, 2, 3, 16, false));
  EXPECT_FALSE(ConvertPlanarByChannelMask(dst, 24, true, src, 2, 2, 3, 16, false));
  EXPECT_FALSE(ScatterSamplesByChannelMask(dst, 24, true, src, 2, 2, 3, 16, false));
  EXPECT_FALSE(ScatterInterleavedToPlanarByChannelMask(dst, 24, true, src, 2, 2, 3, 16, false));
  // An unsupported source type: the float entries refuse; planar members refuse only with work to do;
  // the interleaved scatter writes nothing and reports success.
  float* fdst = reinterpret_cast<float*>(dst);
  EXPECT_FALSE(ConvertSamplesByChannelMaskToFloat32(fdst, src, 2, 2, 3, 24, true));
  EXPECT_FALSE(ConvertInterleavedToPlanarByChannelMaskToFloat32(fdst, src, 2, 2, 3, 24, true));
  EXPECT_FALSE(ConvertPlanarToInterleavedByChannelMaskToFloat32(fdst, src, 2, 2, 3, 24, true));
  EXPECT_FALSE(ConvertPlanarByChannelMaskToFloat32(fdst, src, 2, 2, 3, 24, true));
  EXPECT_FALSE(ConvertPlanarByChannelMaskToFloat32(fdst, src, 2, 2, 1, 24, true));
  // Mask 0 selects no plane, so the unsupported source type is not refused here, unlike with mask
  // 1 just above.
  EXPECT_TRUE(ConvertPlanarByChannelMaskToFloat32(fdst, src, 2, 2, 0, 24, true));
  EXPECT_TRUE(ScatterSamplesByChannelMask(dst, 16, false, src, 2, 2, 3, 24, true));
  // Also covers the refused calls: they return before touching the destination.
  EXPECT_TRUE(untouched());
}

TEST(ChannelMaskTest, CountMaskChannels) {
  // highest is the value of the top selected bit, not its index: 4 channels with mask 0b1010 give
  // 8. Bits at or above the channel count are dropped first, so 2 channels with 0b111 give count 2
  // and highest 2.
  struct Case {
    uint32_t channels, mask, count, highest;
  };
  const Case cases[] = {{2, 0b111, 2, 2},          {32, 0xFFFFFFFFu, 32, 0x80000000u}, {33, 0xFF, 0, 0},
                        {0, 0xFF, 0, 0},           {31, 0xFFFFFFFFu, 31, 1u << 30},    {4, 0b1010, 2, 8},
                        {8, 0, 0, 0}};
  for (const Case& c : cases) {
    // A start value that no case expects shows that the output is written even when the count is
    // 0.
    uint32_t highest = 12345;
    EXPECT_EQ(CountMaskChannels(c.channels, c.mask, &highest), c.count) << c.channels << " " << c.mask;
    EXPECT_EQ(highest, c.highest) << c.channels << " " << c.mask;
  }
  // The pointer for the highest bit may be left out.
  EXPECT_EQ(CountMaskChannels(3, 0b101), 2u);
}

TEST(SilenceTest, InterleavedChannels) {
  struct Case {
    uint32_t channels, mask;
    std::vector<bool> silenced;  // per channel
  };
  // The mask has 32 bits, so channels 32 to 39 can't be selected and stay as they are. Unlike the
  // gathers and scatters, silencing still works with more than 32 channels.
  std::vector<bool> first32(40, false);
  for (int c = 0; c < 32; ++c) first32[c] = true;
  std::vector<bool> first16(32, false);
  for (int c = 0; c < 16; ++c) first16[c] = true;
  const Case cases[] = {{4, 0b0101, {true, false, true, false}},
                        {32, 0xFFFF, first16},
                        {32, 0xFFFFFFFFu, std::vector<bool>(32, true)},
                        {40, 0xFFFFFFFFu, first32},
                        {1, 0b10, {false}},
                        {1, 0b1, {true}}};
  for (const int32_t bits : {8, 24}) {
    // Unsigned 8-bit silence is the centre value 0x80, while signed 24-bit silence is all zero
    // bytes.
    const uint8_t silence = bits == 8 ? 0x80 : 0x00;
    const uint32_t width = static_cast<uint32_t>(bits / 8);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(bits) + " bits, channels " + std::to_string(c.channels));
      constexpr uint64_t kFrames = 3;
      // The fill 0x11 differs from both silence bytes, so touched and untouched samples can be
      // told apart.
      std::vector<uint8_t> block(kFrames * c.channels * width, 0x11);
      ASSERT_TRUE(SilenceInterleavedChannels(block.data(), bits, false, kFrames, c.channels, c.mask));
      std::vector<uint8_t> planar(block.size(), 0x11);
      ASSERT_TRUE(SilencePlanarChannels(planar.data(), bits, false, kFrames, c.channels, c.mask));
      for (uint64_t f = 0; f < kFrames; ++f) {
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
          const uint8_t want = c.silenced[ch] ? silence : 0x11;
          // Looks at the first byte of each sample. For 24 bits and 4 channels, frame 1 of channel
          // 2 is at byte (1 * 4 + 2) * 3 = 18 here and at (2 * 3 + 1) * 3 = 21 in the planar
          // block.
          ASSERT_EQ(block[(f * c.channels + ch) * width], want) << "frame " << f << " channel " << ch;
          ASSERT_EQ(planar[(ch * kFrames + f) * width], want) << "frame " << f << " channel " << ch;
        }
      }
    }
  }
  uint8_t byte = 3;
  // 16-bit float is not a supported type, so both calls refuse and leave the byte alone.
  EXPECT_FALSE(SilenceInterleavedChannels(&byte, 16, true, 1, 1, 1));
  EXPECT_FALSE(SilencePlanarChannels(&byte, 16, true, 1, 1, 1));
  EXPECT_EQ(byte, 3);
}

TEST(SilenceTest, FrameRanges) {
  // Interleaved 8-bit, 10 frames x 2 channels: frames 8 and 9 only.
  std::vector<uint8_t> block(20, 1);
  // Start 8 plus count 5 would reach frame 13 and is cut at the block's 10 frames, so only bytes
  // 16 to 19 change. Without the cut the write would run past the vector.
  SilenceInterleavedFrames(block.data(), 8, false, 8, 5, 10, 2);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(block[i], i >= 16 ? 0x80 : 1) << i;
  // A start equal to the frame count leaves nothing to silence.
  SilenceInterleavedFrames(block.data(), 8, false, 10, 5, 10, 2);
  EXPECT_EQ(block[15], 1);

  // Planar 16-bit, 10 frames x 2 channels: frames 2 to 4 of both planes; then the whole block.
  std::vector<int16_t> planar(20, 1);
  // The range applies inside each plane, so samples 2 to 4 and 12 to 14 change, which i % 10 folds
  // into one test.
  SilencePlanarFrames(planar.data(), 16, false, 2, 3, 10, 2);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(planar[i], (i % 10 >= 2 && i % 10 <= 4) ? 0 : 1) << i;
  SilencePlanarFrames(planar.data(), 16, false, 0, 10, 10, 2);
  EXPECT_EQ(planar, std::vector<int16_t>(20, 0));
}

}  // namespace
}  // namespace convert
