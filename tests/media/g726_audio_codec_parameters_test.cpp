/*
 * Checks the G.726 parameter object: its defaults, its text and JSON forms, cloning, and the frame
 * sizes it accepts. Bitrate holds the bits per code word, so 3 reads as 24Kbps at 8000 samples a
 * second. The same field decides whether a frame fills whole bytes.
 */
#include "media/codecs/g726/g726_audio_codec_parameters.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/json/json_value.h"
#include "media/audio_format.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using G726ParametersTest = MediaLibraryTest;

TEST_F(G726ParametersTest, DefaultsTextAndJson) {
  const CodecParametersPtr created = CodecParameters::Create(AudioCodecType::G726);
  ASSERT_NE(created, nullptr);
  ASSERT_EQ(created->AsG726(), created.get());
  // 2736 samples at 8 per millisecond give the 342 ms.
  EXPECT_EQ(created->ToString(), L"G726/24Kbps/Left (MSB)/Linear/Frame=342ms");
  EXPECT_EQ(created->AsG726()->GetFrameSizeSamples(), 2736u);

  G726AudioCodecParameters read;
  read.FromJson(ParseJson(L"{}"));
  EXPECT_EQ(read.Bitrate, 3);
  EXPECT_EQ(read.Packing, 1);
  EXPECT_EQ(read.Encoding, 1);
  // Empty JSON fills in the bitrate, packing and encoding codes but leaves the frame size at 0,
  // unlike the factory's 2736.
  EXPECT_EQ(read.FrameSizeSamples, 0u);
  EXPECT_EQ(read.ToString(), L"G726/24Kbps/Left (MSB)/Linear/Frame=0ms");

  // A bitrate name outside the G.726 set reads as 0, replacing the 3 held from the earlier read.
  read.FromJson(ParseJson(L"{\"Bitrate\": \"64Kbit_s\", \"Packing\": \"Right\", \"Encoding\": \"Alow\"}"));
  EXPECT_EQ(read.Bitrate, 0);
  EXPECT_EQ(read.GetBitRate(), 0u);
  EXPECT_EQ(read.ToString(), L"G726/0Kbps/Right/Alow/Frame=0ms");

  G726AudioCodecParameters source;
  source.Bitrate = 5;
  source.Packing = 2;
  source.Encoding = 2;
  source.FrameSizeSamples = 160;
  JSON::Value json;
  json.MakeObject();
  source.ToJson(json);
  EXPECT_EQ(json.ToString(),
            L"{\"Bitrate\":\"40Kbit_s\",\"Encoding\":\"Ulaw\",\"FrameSizeSamples\":160,\"Packing\":\"Right\"}");
  const CodecParametersPtr clone = source.Clone();
  EXPECT_EQ(clone->ToString(), L"G726/40Kbps/Right/Ulaw/Frame=20ms");
  // Equality and validity are the base forms.
  EXPECT_TRUE(G726AudioCodecParameters().Equals(source));
  EXPECT_TRUE(read.IsValid(AudioFormat()));
}

TEST_F(G726ParametersTest, FrameCheck) {
  struct Case {
    int32_t bitrate;
    uint64_t samples;
    bool valid;
  };
  // Samples times bits must be a multiple of 8: 2738 * 4 = 10952 bits is 1369 bytes, while 2738 *
  // 3 = 8214 leaves 6 bits over. Codes 0 and 7 fail even with 8 samples.
  for (const Case& c : std::vector<Case>{{2, 8, true},     {3, 8, true},     {4, 8, true},     {5, 8, true},
                                         {2, 2738, false}, {3, 2738, false}, {4, 2738, true},  {5, 2738, false},
                                         {3, 2736, true},  {3, 2737, false}, {4, 2, true},     {5, 16, true},
                                         {0, 8, false},    {7, 8, false},    {3, 0, true}}) {
    G726AudioCodecParameters parameters;
    parameters.Bitrate = c.bitrate;
    EXPECT_EQ(parameters.IsFrameSizeValid(c.samples), c.valid) << c.bitrate << " " << c.samples;
  }
}

}  // namespace
}  // namespace media
