/*
 * Checks how MPEG audio parameters travel between objects, JSON and text, and how their names and
 * frame sizes are looked up. ToJson and ToString turn fields into names and FromJson turns names
 * back into fields, so these tests run in a fixture with the library started. The names exist only
 * while it is: the test of the fixed texts is a plain TEST that starts and stops the library
 * itself.
 */
#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"

#include <gtest/gtest.h>

#include "foundation/json/json_value.h"
#include "media/impl/library_init_term.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using MpegParametersTest = MediaLibraryTest;

// Version, bit rate, mode and flags all differ from those of a default object. A field that is not
// written, not read back or not reset therefore shows up in the comparisons.
Mp3AudioCodecParameters ExampleMp3() {
  Mp3AudioCodecParameters p;
  p.Version = kMpegV1;
  p.BitRate = 128;
  p.Mode = kMpegModeJointStereo;
  p.Flags = kMpegFlagCrcProtected | kMpegFlagOriginal;
  return p;
}

TEST_F(MpegParametersTest, JsonFormAndReadingBack) {
  const Mp3AudioCodecParameters mp3 = ExampleMp3();
  JSON::Value json;
  json.MakeObject();
  mp3.ToJson(json);
  // Comparing the whole text pins the order as well as the values: members stand in alphabetical
  // order, and the flags come as a list of names.
  EXPECT_EQ(json.ToString(),
            L"{\"BitRate\":128,\"Emphasis\":\"None\",\"Flags\":[\"Original\",\"CrcProtected\"],"
            L"\"Layer\":\"MP3\",\"Mode\":\"JointStereo\",\"PaddingBytes\":0,\"Version\":\"V1\"}");

  Mp3AudioCodecParameters back;
  EXPECT_TRUE(back.FromJson(json));
  EXPECT_EQ(back.BitRate, 128u);
  EXPECT_EQ(back.Version, kMpegV1);
  EXPECT_EQ(back.Mode, kMpegModeJointStereo);
  EXPECT_EQ(back.Flags, kMpegFlagCrcProtected | kMpegFlagOriginal);
  EXPECT_EQ(back.ToString(), mp3.ToString());

  // Layer II parameters refuse the layer but keep what they read; their layer stays.
  Mp2AudioCodecParameters mp2;
  // A false result does not mean that the object is untouched: a caller that needs the old values
  // after a refusal must keep a copy.
  EXPECT_FALSE(mp2.FromJson(json));
  EXPECT_EQ(mp2.Layer, kMpegLayer2);
  EXPECT_EQ(mp2.BitRate, 128u);
  EXPECT_EQ(mp2.Mode, kMpegModeJointStereo);
  EXPECT_EQ(mp2.Version, kMpegV1);
  EXPECT_EQ(mp2.Flags, kMpegFlagCrcProtected | kMpegFlagOriginal);

  // No flags set: no "Flags" member.
  JSON::Value plain;
  plain.MakeObject();
  Mp2AudioCodecParameters().ToJson(plain);
  EXPECT_EQ(plain.FindMember(L"Flags"), nullptr);
  EXPECT_EQ(plain.GetMember(L"Layer").GetWString(), L"MP2");
}

TEST_F(MpegParametersTest, ReadingRules) {
  const struct {
    const wchar_t* json;
    bool result;
    uint16_t flags;
    uint8_t mode;
  } cases[] = {
      {L"{\"Layer\":\"MP3\"}", true, 0, 0},
      {L"{\"BitRate\":64}", false, 0, 0},  // no layer
      {L"{\"Layer\":\"mp3\"}", false, 0, 0},
      {L"{\"Layer\":\"MP3\",\"Flags\":[\"Private\",\"Bogus\"]}", false, 8, 0},
      {L"{\"Layer\":\"MP3\",\"Flags\":\"Private\"}", false, 0, 0},
      {L"{\"Layer\":\"MP3\",\"Flags\":[],\"Mode\":\"DualChannel\"}", true, 0, 2},
      // Unknown names read as 0 without changing the result.
      {L"{\"Layer\":\"MP3\",\"Mode\":\"Quad\",\"Version\":\"V9\"}", true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Starting from filled parameters shows that FromJson resets what the JSON leaves out: the
    // first case names just the layer, and the example's flags and JointStereo both become 0. A
    // known flag beside an unknown one is still kept, as the 8 for "Private" shows.
    Mp3AudioCodecParameters p = ExampleMp3();
    EXPECT_EQ(p.FromJson(ParseJson(c.json)), c.result);
    EXPECT_EQ(p.Flags, c.flags);
    EXPECT_EQ(p.Mode, c.mode);
    EXPECT_EQ(p.Layer, kMpegLayer3);
  }
  // A flag that is not a text is the JSON library's error.
  Mp3AudioCodecParameters p;
  // Here the list itself is well formed and its element is at fault, so the call throws. "Flags"
  // given as a plain text, in the table above, merely makes the result false.
  EXPECT_THROW(p.FromJson(ParseJson(L"{\"Layer\":\"MP3\",\"Flags\":[1]}")), JSON::Exception);
}

TEST_F(MpegParametersTest, Text) {
  EXPECT_EQ(Mp2AudioCodecParameters().ToString(),
            L"MPEG Undefined Layer2 0Kbps Stereo no padding no emphasis");
  Mp3AudioCodecParameters p;
  p.Version = kMpegV2;
  p.BitRate = 64;
  p.Mode = kMpegModeSingleChannel;
  p.PaddingBytes = 1;
  p.Emphasis = kMpegEmphasis50_15;
  // 5 is two flag bits, 4 + 1, so two names are printed. With no bits set the whole flags part is
  // left out, as in the default text above.
  p.Flags = 5;
  EXPECT_EQ(p.ToString(),
            L"MPEG V2 Layer3 64Kbps SingleChannel padding 1 emphasis 50/15_ms flags[ Copyright "
            L"CrcProtected ]");
}

TEST_F(MpegParametersTest, FactoryDownCastsAndEquality) {
  const CodecParametersPtr mp2 = CodecParameters::Create(AudioCodecType::MP2);
  const CodecParametersPtr mp3 = CodecParameters::Create(AudioCodecType::MP3);
  ASSERT_NE(mp2, nullptr);
  ASSERT_NE(mp3, nullptr);
  EXPECT_EQ(mp2->AsMp2(), mp2.get());
  EXPECT_EQ(mp2->AsMp3(), nullptr);
  EXPECT_EQ(mp2->AsOpus(), nullptr);
  EXPECT_EQ(mp3->AsMp3(), mp3.get());
  EXPECT_EQ(mp3->AsMp3()->Layer, kMpegLayer3);

  // Fields do not count, the class does.
  Mp2AudioCodecParameters other;
  other.BitRate = 384;
  EXPECT_TRUE(mp2->Equals(other));
  EXPECT_FALSE(mp2->Equals(*mp3));

  const Mp3AudioCodecParameters example = ExampleMp3();
  // Equals ignores fields and so could not show that a clone carries them; the bit rate and the
  // text are compared instead.
  const CodecParametersPtr clone = example.Clone();
  ASSERT_NE(clone->AsMp3(), nullptr);
  EXPECT_EQ(clone->AsMp3()->BitRate, 128u);
  EXPECT_EQ(clone->ToString(), example.ToString());
}

TEST(MpegNamesTest, FixedTextsWhileTheLibraryIsNotStarted) {
  // If an earlier test left the library started, the real names would come back and the checks
  // below would fail for the wrong reason.
  ASSERT_FALSE(impl::IsLibraryStarted());
  EXPECT_EQ(GetMpegVersionName(kMpegV1), L"Undefined");
  EXPECT_EQ(GetMpegLayerName(kMpegLayer3), L"Undefined");
  // The fallback does not depend on the value: dual channel also reads "Stereo". It differs by
  // kind of name, and for a flag it is empty.
  EXPECT_EQ(GetMpegModeName(kMpegModeDualChannel), L"Stereo");
  EXPECT_EQ(GetMpegEmphasisName(kMpegEmphasisCcittJ17), L"None");
  EXPECT_EQ(GetMpegFlagName(kMpegFlagPrivate), L"");
  EXPECT_FALSE(FindMpegMode(L"Stereo"));
  {
    // The library runs for this block only; the check after the brace shows that the fallback
    // texts return once it has stopped.
    const impl::LibraryInitTerm use;
    EXPECT_EQ(GetMpegVersionName(kMpegV25), L"V25");
    EXPECT_EQ(GetMpegEmphasisName(kMpegEmphasisCcittJ17), L"CCITT_J.17");
    // With the library started, a value outside the table gives an empty text, not "Undefined".
    EXPECT_EQ(GetMpegVersionName(4), L"");
    EXPECT_EQ(FindMpegFlag(L"Private"), kMpegFlagPrivate);
    EXPECT_FALSE(FindMpegLayer(L"mp3"));
  }
  EXPECT_EQ(GetMpegLayerName(kMpegLayer3), L"Undefined");
}

TEST(MpegSamplesPerFrameTest, ByLayerAndRate) {
  EXPECT_EQ(GetMpegSamplesPerFrame(1, 48000), 384u);
  EXPECT_EQ(GetMpegSamplesPerFrame(2, 16000), 1152u);
  // Layer III frames are halved at the low sampling rates: 576 samples at 24000 Hz but 1152 at
  // 32000 Hz. Layer II keeps 1152 even at 16000 Hz.
  EXPECT_EQ(GetMpegSamplesPerFrame(3, 24000), 576u);
  EXPECT_EQ(GetMpegSamplesPerFrame(3, 32000), 1152u);
  // A layer outside 1 to 3 gives 0, so check the result before dividing by it.
  EXPECT_EQ(GetMpegSamplesPerFrame(0, 44100), 0u);
  EXPECT_EQ(GetMpegSamplesPerFrame(4, 44100), 0u);
}

}  // namespace
}  // namespace media
