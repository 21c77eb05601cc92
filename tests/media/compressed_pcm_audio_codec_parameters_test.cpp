/*
 * Fixes the JSON and text forms of the compressed PCM settings, the rules that make a format
 * acceptable, and the bytes of the frame headers with their channel mask. The parameter tests set
 * fields, pass them through JSON, Clone or an AudioFormat and compare the result. The header tests
 * write type, channel count and sample count and compare raw bytes, so a change of layout shows up
 * as a changed constant.
 */
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/json/json_value.h"
#include "media/audio_format.h"
#include "support/media_test_support.h"
#include "media/codecs/compressed_pcm/compressed_pcm_frame_header.h"

namespace media {
namespace {

using CompressedPcmParametersTest = MediaLibraryTest;

TEST_F(CompressedPcmParametersTest, DefaultsTextAndJson) {
  const CodecParametersPtr created = CodecParameters::Create(AudioCodecType::CompressedPCM);
  ASSERT_NE(created, nullptr);
  ASSERT_EQ(created->AsCompressedPcm(), created.get());
  EXPECT_EQ(created->ToString(), L"Codec=PCM16Fixed, Frame=1ms, Buffer=1432");

  CompressedPcmAudioCodecParameters read;
  read.FromJson(ParseJson(L"{\"NoiseGateParams\": {}}"));
  EXPECT_EQ(read.PcmCodecType, AudioCodecType::PCM16Fixed);
  EXPECT_EQ(read.FrameLengthMs, 1u);
  // A missing MaxEncodedLength ends up as 1472 here, while the object from Create prints 1432;
  // making the two agree would break one of these expectations.
  EXPECT_EQ(read.MaxEncodedLength, 1472u);
  EXPECT_EQ(read.ThresholdDb, -60.0f);
  EXPECT_EQ(read.DelayMs, 2000.0f);

  // "NoiseGateParams" is required; the flat members are stored before the throw.
  CompressedPcmAudioCodecParameters partial;
  EXPECT_THROW(partial.FromJson(ParseJson(L"{}")), JSON::Exception);
  EXPECT_THROW(partial.FromJson(ParseJson(L"{\"FrameLengthMs\": 20}")), JSON::Exception);
  EXPECT_EQ(partial.FrameLengthMs, 20u);

  CompressedPcmAudioCodecParameters source;
  source.PcmCodecType = AudioCodecType::PCM32Float;
  source.FrameLengthMs = 10;
  source.MaxEncodedLength = 1200;
  source.ThresholdDb = -45.5f;
  source.DelayMs = 250.0f;
  JSON::Value json;
  json.MakeObject();
  source.ToJson(json);
  // The members come out in alphabetical order, not in the order they were set, and the exact
  // string depends on it.
  EXPECT_EQ(json.ToString(),
            L"{\"FrameLengthMs\":10,\"MaxEncodedLength\":1200,\"NoiseGateParams\":{\"DelayMs\":250.0,"
            L"\"ThresholdDb\":-45.5},\"PcmCodecType\":\"PCM32Float\"}");
  CompressedPcmAudioCodecParameters back;
  back.FromJson(json);
  EXPECT_TRUE(back.Equals(source));
  EXPECT_TRUE(source.Clone()->Equals(source));

  // Inside the gate object an absent value keeps the current one; an unknown type name reads 0.
  back.FromJson(ParseJson(L"{\"PcmCodecType\": \"pcm16fixed\", \"NoiseGateParams\": {\"DelayMs\": 5}}"));
  // The type name is matched with its case, so lower-case "pcm16fixed" counts as unknown.
  EXPECT_EQ(back.PcmCodecType, AudioCodecType::Undefined);
  EXPECT_EQ(back.ThresholdDb, -45.5f);
  EXPECT_EQ(back.DelayMs, 5.0f);

  back = source;
  back.ThresholdDb = std::nanf("");
  // NaN is unequal to itself, so this fails as long as Equals compares the values and takes no
  // shortcut for the same object.
  EXPECT_FALSE(back.Equals(back));
}

TEST_F(CompressedPcmParametersTest, ValidityChecksTheFormatAndItsParameters) {
  struct Case {
    uint32_t rate;
    uint32_t channels;
    AudioCodecType sampleType;
    uint32_t maxEncodedLength;
    bool valid;
  };
  // The limit must hold the two header bytes and one sample of every channel. The 256-channel row
  // does not fail for lack of room, as 2 + 256 x 2 = 514 is below 1432; 255 is the largest count
  // the header's single channel byte can hold.
  for (const Case& c : std::vector<Case>{
           {48000, 2, AudioCodecType::PCM24Fixed, 8, true},  // 2 x 3 + 2
           {48000, 2, AudioCodecType::PCM24Fixed, 7, false},
           {16000, 1, AudioCodecType::PCM16Fixed, 1432, true},
           {44100, 2, AudioCodecType::PCM16Fixed, 1432, false},
           {48000, 2, AudioCodecType::PCM64Float, 1432, false},
           {48000, 2, AudioCodecType::PCM16FixedM, 1432, false},
           {48000, 2, AudioCodecType::PCM32Fixed, 1432, true},
           {48000, 2, AudioCodecType::PCM32Float, 1432, true},
           {48000, 255, AudioCodecType::PCM16Fixed, 1432, true},
           {48000, 256, AudioCodecType::PCM16Fixed, 1432, false},
           {48000, 0, AudioCodecType::PCM16Fixed, 1432, false},
       }) {
    auto carried = std::make_shared<CompressedPcmAudioCodecParameters>();
    carried->PcmCodecType = c.sampleType;
    carried->MaxEncodedLength = c.maxEncodedLength;
    const AudioFormat format(AudioCodecType::CompressedPCM, c.rate, c.channels, carried);
    // The object asked is not the one checked.
    EXPECT_EQ(CompressedPcmAudioCodecParameters().IsValid(format), c.valid)
        << c.rate << " Hz, " << c.channels << " channels, type " << ToInt(c.sampleType) << ", " << c.maxEncodedLength;
  }
  const CompressedPcmAudioCodecParameters asked;
  EXPECT_FALSE(asked.IsValid(AudioFormat(AudioCodecType::CompressedPCM, 48000, 2)));
  // The right parameters do not help when the format's own type is not CompressedPCM.
  EXPECT_FALSE(asked.IsValid(AudioFormat(AudioCodecType::OPUS, 48000, 2, asked.Clone())));
}

TEST(CompressedPcmFrameHeaderTest, HeaderBytes) {
  CompressedPcmFrameHeader silent;
  // A silent frame is header only. 0x07 is type code 1 in bits 2 to 4 with kind 3 in bits 0 and 1;
  // then come the channel count and the sample count, high byte first (0x01E0 = 480).
  silent.Set(AudioCodecType::PCM16Fixed, 2, 480);
  EXPECT_EQ(silent.ToBytes(), (std::array<uint8_t, 4>{0x07, 0x02, 0x01, 0xE0}));
  EXPECT_EQ(silent.GetKind(), CompressedPcmFrameKind::Silent);
  EXPECT_EQ(silent.GetSilentSamples(), 480u);
  silent.Set(AudioCodecType::PCM32Float, 1, 65536);
  // 65536 does not fit the 16-bit count and wraps to 0, a count the decoder refuses, so a silent
  // run must be kept to 65535 samples.
  EXPECT_EQ(silent.ToBytes(), (std::array<uint8_t, 4>{0x13, 0x01, 0x00, 0x00}));

  CompressedPcmFrameHeader full;
  full.SetFull(AudioCodecType::PCM32Fixed, 6);
  // Type code 3 shifted left by two is 0x0C, plus kind 1 for a full frame.
  EXPECT_EQ(full.Bytes[0], 0x0D);
  EXPECT_EQ(full.Bytes[1], 6);
  EXPECT_EQ(full.GetSampleType(), AudioCodecType::PCM32Fixed);

  // Bits 5 to 7 stay as they were; an unknown type writes code 0.
  CompressedPcmFrameHeader kept;
  kept.Bytes = {0xFF, 0, 0x12, 0x34};
  kept.SetFull(AudioCodecType::PCM64Float, 3);
  // A full header is two bytes long, so SetFull leaves bytes 2 and 3 alone.
  EXPECT_EQ(kept.ToBytes(), (std::array<uint8_t, 4>{0xE1, 3, 0x12, 0x34}));

  for (const uint8_t code : {0, 5, 6, 7}) {
    CompressedPcmFrameHeader header;
    header.Bytes[0] = static_cast<uint8_t>(code << 2);
    EXPECT_EQ(header.GetSampleType(), AudioCodecType::Undefined) << int{code};
  }
}

TEST(CompressedPcmFrameHeaderTest, MaskedHeaderAndMask) {
  // Channel 0 is the lowest bit of the first mask byte. Channel 2 therefore gives 0x04 there and
  // channel 8 starts a second byte with 0x01, which makes the header 2 + 2 = 4 bytes long.
  ChannelBitMask nine(9, false);
  nine.Set(8);
  nine.Set(2);
  const CompressedPcmMaskedHeader masked(AudioCodecType::PCM16Fixed, nine);
  EXPECT_EQ(masked.GetLength(), 4u);
  EXPECT_EQ(masked.Header.Bytes[0], 0x06);
  EXPECT_EQ(masked.Header.Bytes[1], 9);
  EXPECT_EQ(masked.Mask.GetBytes(), (std::vector<uint8_t>{0x04, 0x01}));
  EXPECT_EQ(CompressedPcmMaskedHeader(AudioCodecType::PCM16Fixed, ChannelBitMask(8, true)).GetLength(), 3u);

  ChannelBitMask mask(3, true);
  EXPECT_EQ(mask.GetBytes(), (std::vector<uint8_t>{0x07}));
  // The fill value applies to the added bits 3 to 9; bits 10 to 15 of the second byte stay 0,
  // hence 0x03.
  mask.Resize(10, true);
  EXPECT_EQ(mask.GetBytes(), (std::vector<uint8_t>{0xFF, 0x03}));
  EXPECT_EQ(mask.CountSet(), 10u);
  mask.Resize(5, false);  // bits past the count go back to 0
  EXPECT_EQ(mask.GetBytes(), (std::vector<uint8_t>{0x1F}));
  mask.Clear();
  EXPECT_EQ(mask.CountSet(), 0u);
  EXPECT_EQ(mask.GetBitCount(), 5u);
}

}  // namespace
}  // namespace media
