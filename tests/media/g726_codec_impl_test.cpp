/*
 * Takes the G.726 codec object through its life: Setup builds the state or refuses, the size
 * queries and bitrate changes work from that state, and a tone goes through an encoder and a
 * decoder. Without state, sizes come back as 0 and the bitrate as -1. Packed code words share
 * bytes, so a count has to fill whole bytes, while unpacked words take a byte each.
 */
#include "media/codecs/g726/codec_impl_g7xx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "media/codecs/g726/g726_audio_codec_parameters.h"

namespace g726 {
namespace {

media::G726AudioCodecParametersData G726Parameters(int32_t bitrate, uint32_t frameSamples,
                                                   int32_t packing = media::kG726PackingLeft,
                                                   int32_t encoding = media::kG726EncodingLinear) {
  media::G726AudioCodecParametersData parameters;
  parameters.Bitrate = bitrate;
  parameters.FrameSizeSamples = frameSamples;
  parameters.Packing = packing;
  parameters.Encoding = encoding;
  return parameters;
}

TEST(G726CodecImplTest, SetupRefusals) {
  struct Case {
    media::G726AudioCodecParametersData parameters;
    bool accepted;
  };
  // Each refused row has one bad field: bitrates 0 and 7 are paired with 8 samples, which would
  // fill whole bytes at any word size.
  for (const Case& c : std::vector<Case>{
           {G726Parameters(3, 2736), true},
           {G726Parameters(3, 2737), false},  // 8211 bits
           {G726Parameters(0, 8), false},
           {G726Parameters(7, 8), false},
           {G726Parameters(4, 2, media::kG726PackingRight), true},
           {G726Parameters(4, 160, 3), false},  // no such packing
           {G726Parameters(4, 160, media::kG726PackingLeft, 0), false},
           {G726Parameters(4, 160, media::kG726PackingLeft, media::kG726EncodingAlow), true},
       }) {
    CodecImplG7XX codec;
    EXPECT_EQ(codec.Setup(c.parameters), c.accepted)
        << c.parameters.Bitrate << " " << c.parameters.FrameSizeSamples << " " << c.parameters.Packing << " "
        << c.parameters.Encoding;
    EXPECT_EQ(codec.HasState(), c.accepted);
  }
}

TEST(G726CodecImplTest, ByteArithmetic) {
  CodecImplG7XX codec;
  EXPECT_EQ(codec.BytesForSamples(8), 0u);  // no state
  EXPECT_EQ(codec.SamplesForBytes(3), 0u);
  EXPECT_EQ(codec.GetBitrate(), -1);

  ASSERT_TRUE(codec.Setup(G726Parameters(3, 2736)));
  // 2736 * 3 = 8208 bits, exactly 1026 bytes.
  EXPECT_EQ(codec.FrameBytes(), 1026u);
  EXPECT_EQ(codec.SamplesForBytes(1026), 2736u);
  EXPECT_EQ(codec.SamplesForBytes(1), 0u);  // 8 bits are not whole 3-bit words
  ASSERT_TRUE(codec.Setup(G726Parameters(4, 2)));
  EXPECT_EQ(codec.SamplesForBytes(1), 2u);
  ASSERT_TRUE(codec.Setup(G726Parameters(5, 8)));
  EXPECT_EQ(codec.BytesForSamples(3), 0u);  // 15 bits
  EXPECT_EQ(codec.BytesForSamples(8), 5u);
  // Unpacked, every code word has a byte of its own.
  ASSERT_TRUE(codec.Setup(G726Parameters(3, 8, media::kG726PackingNone)));
  EXPECT_EQ(codec.BytesForSamples(3), 3u);
  EXPECT_EQ(codec.SamplesForBytes(7), 7u);
}

TEST(G726CodecImplTest, BitrateChanges) {
  CodecImplG7XX codec;
  ASSERT_TRUE(codec.Setup(G726Parameters(4, 160)));
  EXPECT_EQ(codec.GetBitrate(), 32000);
  EXPECT_EQ(codec.SetBitrate(16000), 16000);
  EXPECT_EQ(codec.GetBitrate(), 16000);
  // 160 samples at 2 bits are 320 bits; at the 4 bits set up first they took 80 bytes.
  EXPECT_EQ(codec.FrameBytes(), 40u);
  // An unsupported rate drops the state, so even the valid 32000 below is refused afterwards.
  EXPECT_EQ(codec.SetBitrate(12345), -1);
  EXPECT_FALSE(codec.HasState());
  EXPECT_EQ(codec.GetBitrate(), -1);
  EXPECT_EQ(codec.SetBitrate(32000), -1);
}

TEST(G726CodecImplTest, RoundTripOfATone) {
  for (const int32_t packing : {media::kG726PackingNone, media::kG726PackingLeft, media::kG726PackingRight}) {
    // Encoder and decoder are separate objects because each adapts its own state as the samples
    // pass.
    CodecImplG7XX encoder;
    CodecImplG7XX decoder;
    ASSERT_TRUE(encoder.Setup(G726Parameters(4, 160, packing)));
    ASSERT_TRUE(decoder.Setup(G726Parameters(4, 160, packing)));
    std::vector<int16_t> input(1600);
    for (size_t i = 0; i < input.size(); ++i) {
      input[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 8000));
    }
    // 800 bytes when packed at 4 bits, 1600 when each word has its own byte.
    std::vector<uint8_t> codes(encoder.BytesForSamples(input.size()));
    ASSERT_EQ(encoder.Encode(codes.data(), input.data(), input.size()), codes.size());
    std::vector<int16_t> output(decoder.SamplesForBytes(codes.size()));
    ASSERT_EQ(output.size(), input.size());
    ASSERT_EQ(decoder.Decode(output.data(), codes.data(), codes.size()), output.size());
    double error = 0;
    double signal = 0;
    // The first 400 samples, 50 ms, are left out because the adaptive codec starts from a fresh
    // state and needs time to settle on the tone.
    for (size_t i = 400; i < input.size(); ++i) {
      const double x = input[i];
      signal += x * x;
      error += (x - output[i]) * (x - output[i]);
    }
    // 15 dB means the tone carries about 32 times the energy of the error.
    EXPECT_GT(10 * std::log10(signal / error), 15.0) << packing;
    // Bytes that are not whole code words are refused.
    ASSERT_TRUE(decoder.Setup(G726Parameters(3, 8, packing)));
    // One byte is 8 bits, not a multiple of 3, so the packed forms refuse it; unpacked it is one
    // whole code word, hence the exception.
    if (packing != media::kG726PackingNone) {
      EXPECT_EQ(decoder.Decode(output.data(), codes.data(), 1), 0u);
    }
  }
}

}  // namespace
}  // namespace g726
