/*
 * Pins down how an Opus parameter set behaves as a value, with no encoder or decoder involved: its
 * defaults, its JSON form in both directions, its validity rules and its frame durations. Texts go
 * through ParseJson into FromJson, which resets the object and then fills it, and the resulting
 * numbers are compared. Validity is asked together with an AudioFormat, since the channel count
 * there decides whether the multistream layout matters at all.
 */
#include "media/codecs/opus/opus_audio_codec_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/json_value.h"
#include "media/audio_format.h"
#include "support/media_test_support.h"

namespace media {
namespace {

// Fits only texts that FromJson accepts: a JSON::Exception passes straight through to the caller,
// so the refusal cases call FromJson themselves. A text without a Multistream member throws.
OpusAudioCodecParameters ReadOpusParameters(std::wstring_view text) {
  OpusAudioCodecParameters parameters;
  parameters.FromJson(ParseJson(text));
  return parameters;
}

// The format holds a clone, so it carries the same values as the object whose IsValid is called
// without sharing it.
AudioFormat OpusFormatOf(uint32_t channels, const OpusAudioCodecParameters& parameters) {
  return AudioFormat(AudioCodecType::OPUS, 48000, channels, parameters.Clone());
}

using OpusParametersTest = MediaLibraryTest;

TEST_F(OpusParametersTest, DefaultsByConstructionAndByReader) {
  const CodecParametersPtr created = CodecParameters::Create(AudioCodecType::OPUS);
  ASSERT_NE(created, nullptr);
  ASSERT_EQ(created->AsOpus(), created.get());
  EXPECT_EQ(created->AsCompressedPcm(), nullptr);
  // Code that swaps construction for reading, or the reverse, changes the encoding: a new object
  // has 10 ms frames and DTX off, the reader gives frame code 5000 and DTX on.
  EXPECT_EQ(created->ToString(),
            L"App=Voip, BandW=Full, Frame=10ms, Loss=0%, Dtx=Off, Bitrate=Auto, Buffer=1472, Complexity=9");

  // The reader's own defaults differ in frame size, DTX and VBR.
  const OpusAudioCodecParameters read = ReadOpusParameters(L"{\"Multistream\": {}}");
  EXPECT_EQ(read.Application, 2048);
  EXPECT_EQ(read.FrameSize, 5000);
  EXPECT_EQ(read.Bandwidth, 1105);
  EXPECT_EQ(read.Complexity, 9);
  EXPECT_FALSE(read.FEC);
  EXPECT_TRUE(read.DTX);
  // -1000 is the number behind "Auto", as -1 is the one behind "Max"; neither is a rate to
  // calculate with.
  EXPECT_EQ(read.Bitrate, -1000);
  EXPECT_FALSE(read.VBR);
  EXPECT_FALSE(read.VbrConstraint);
  EXPECT_EQ(read.PacketsLossPercents, 0);
  EXPECT_EQ(read.MaxEncodedLength, 1472u);
  EXPECT_EQ(read.Streams, 0u);
  EXPECT_EQ(read.CoupledStreams, 0u);
  EXPECT_TRUE(read.ChannelMapping.empty());
  EXPECT_EQ(read.ToString(),
            L"App=Voip, BandW=Full, Frame=Defaultms, Loss=0%, Dtx=On, Bitrate=Auto, Buffer=1472, Complexity=9");
}

TEST_F(OpusParametersTest, MultistreamIsRequiredAndTheResetHappensFirst) {
  OpusAudioCodecParameters parameters;
  // None of these values is a default, so they show what a failed read leaves behind.
  // MaxEncodedLength goes from 900 back to 1472 and the mapping is emptied, so a caller that
  // catches the exception does not have its old parameters any more.
  parameters.Complexity = 3;
  parameters.MaxEncodedLength = 900;
  parameters.ChannelMapping = {0, 1, 2};
  EXPECT_THROW(parameters.FromJson(ParseJson(L"{}")), JSON::Exception);
  EXPECT_THROW(parameters.FromJson(ParseJson(L"{\"Complexity\": 5}")), JSON::Exception);
  // The fields read before the throw are stored; the mapping was reset.
  EXPECT_EQ(parameters.Complexity, 5);
  EXPECT_TRUE(parameters.ChannelMapping.empty());
  EXPECT_EQ(parameters.MaxEncodedLength, 1472u);
}

TEST_F(OpusParametersTest, BitrateTexts) {
  struct Case {
    const wchar_t* text;
    int32_t bitrate;
  };
  // A leading blank is skipped and the number ends at the first character that is no digit, so "
  // -12kbit" gives -12 and the unit scales nothing. The last value is written as -2147483647 - 1
  // because 2147483648 does not fit a 32-bit int before the minus applies.
  for (const Case& c : std::vector<Case>{{L"64000", 64000},
                                         {L"Max", -1},
                                         {L"Auto", -1000},
                                         {L" -12kbit", -12},
                                         {L"+7", 7},
                                         {L"2147483647", 2147483647},
                                         {L"-2147483648", -2147483647 - 1}}) {
    const OpusAudioCodecParameters parameters =
        ReadOpusParameters(L"{\"Multistream\": {}, \"Bitrate\": \"" + std::wstring(c.text) + L"\"}");
    EXPECT_EQ(parameters.Bitrate, c.bitrate) << c.text;
  }
  // A member of another type reads as "Auto".
  EXPECT_EQ(ReadOpusParameters(L"{\"Multistream\": {}, \"Bitrate\": 64000}").Bitrate, -1000);
  // Texts without a number, or beyond the int range, are refused by the JSON exception.
  for (const wchar_t* text : {L"fast", L"", L"-", L" ", L"2147483648", L"-2147483649", L"99999999999999999999"}) {
    OpusAudioCodecParameters parameters;
    EXPECT_THROW(parameters.FromJson(ParseJson(L"{\"Multistream\": {}, \"Bitrate\": \"" + std::wstring(text) + L"\"}")),
                 JSON::Exception)
        << text;
  }
  EXPECT_EQ(OpusBitrateToText(-1000), L"Auto");
  EXPECT_EQ(OpusBitrateToText(-1), L"Max");
  EXPECT_EQ(OpusBitrateToText(-5), L"-5");
}

TEST_F(OpusParametersTest, BitrateAndComplexityLimits) {
  struct Case {
    int32_t bitrate;
    int32_t complexity;
    bool valid;
  };
  // Reading and validity are separate steps: "Max" is read as -1 but refused here. Accepted are
  // -1000 or 6000 to 510000 for the bit rate and 0 to 10 for the complexity, both ends included.
  for (const Case& c : std::vector<Case>{{-1000, 9, true},
                                         {-1, 9, false},
                                         {5999, 9, false},
                                         {6000, 9, true},
                                         {510000, 9, true},
                                         {510001, 9, false},
                                         {64000, 0, true},
                                         {64000, 10, true},
                                         {64000, 11, false},
                                         {64000, -1, false}}) {
    OpusAudioCodecParameters parameters;
    parameters.Bitrate = c.bitrate;
    parameters.Complexity = c.complexity;
    EXPECT_EQ(parameters.IsValid(OpusFormatOf(2, parameters)), c.valid) << c.bitrate << " " << c.complexity;
  }
}

TEST_F(OpusParametersTest, MultistreamLayouts) {
  struct Case {
    uint32_t channels;
    uint32_t streams;
    uint32_t coupled;
    std::vector<uint8_t> mapping;
    bool valid;
  };
  // Streams plus coupled streams gives the number of decoded channels: 4 + 2 makes 6, numbered 0
  // to 5. The mapping needs one entry per output channel and has to use each decoded channel
  // exactly once, while 255 marks a silent output. So {0, 255, 1} fits two uncoupled streams on
  // three channels.
  for (const Case& c : std::vector<Case>{
           {6, 4, 2, {0, 4, 1, 2, 3, 5}, true},
           {6, 4, 2, {0, 4, 1, 2, 3, 3}, false},    // 3 twice, 5 never
           {6, 4, 2, {0, 4, 1, 2, 3, 255}, false},  // 5 never
           {6, 4, 2, {0, 4, 1, 2, 3}, false},       // too short
           {6, 4, 2, {0, 4, 1, 2, 3, 6}, false},    // beyond the decoded channels
           {6, 0, 0, {0, 1, 2, 3, 4, 5}, false},    // no stream
           {6, 2, 3, {0, 1, 2, 3, 4, 255}, false},  // more coupled than streams
           {3, 2, 0, {0, 255, 1}, true},            // a silent channel
           {3, 3, 0, {0, 1, 2}, true},
           {2, 0, 0, {}, true},  // one or two channels never look at the layout
           {1, 7, 9, {1}, true},
       }) {
    OpusAudioCodecParameters parameters;
    parameters.Streams = c.streams;
    parameters.CoupledStreams = c.coupled;
    parameters.ChannelMapping = c.mapping;
    EXPECT_EQ(parameters.IsValid(OpusFormatOf(c.channels, parameters)), c.valid)
        << c.channels << " channels, " << c.streams << "/" << c.coupled << ", " << c.mapping.size() << " entries";
  }
}

TEST_F(OpusParametersTest, MappingElementsAndRoundTrip) {
  // 256 keeps its low byte; -1 ends the mapping there.
  EXPECT_EQ(ReadOpusParameters(L"{\"Multistream\": {\"ChannelMapping\": [1, 256, 2]}}").ChannelMapping,
            (std::vector<uint8_t>{1, 0, 2}));
  EXPECT_EQ(ReadOpusParameters(L"{\"Multistream\": {\"ChannelMapping\": [1, -1, 2]}}").ChannelMapping, (std::vector<uint8_t>{1}));
  // A mapping that is no array is read as empty rather than refused.
  EXPECT_TRUE(ReadOpusParameters(L"{\"Multistream\": {\"ChannelMapping\": 3}}").ChannelMapping.empty());

  OpusAudioCodecParameters source;
  // Each field gets a value other than the reader's default, so a member lost in writing or
  // reading makes the comparison with Equals fail. A new field should follow the same rule here.
  source.Application = 2049;
  source.FrameSize = 5001;
  source.Bandwidth = 1103;
  source.Complexity = 4;
  source.Streams = 4;
  source.CoupledStreams = 2;
  source.ChannelMapping = {0, 4, 1, 2, 3, 5};
  source.PacketsLossPercents = 7;
  source.FEC = true;
  source.DTX = false;
  source.Bitrate = 96000;
  source.VBR = true;
  source.VbrConstraint = true;
  source.MaxEncodedLength = 1200;
  JSON::Value json;
  json.MakeObject();
  source.ToJson(json);
  // Members come out in alphabetical order, not in the order of assignment. The bit rate has to be
  // written as text, since a JSON number in its place would be read back as "Auto".
  EXPECT_EQ(json.ToString(),
            L"{\"Application\":\"Audio\",\"Bandwidth\":\"Wide\",\"Bitrate\":\"96000\",\"Complexity\":4,"
            L"\"DTX\":false,\"FEC\":true,\"FrameSize\":\"2_5\",\"MaxEncodedLength\":1200,"
            L"\"Multistream\":{\"ChannelMapping\":[0,4,1,2,3,5],\"CoupledStreams\":2,\"Streams\":4},"
            L"\"PacketsLossPercents\":7,\"VBR\":true,\"VbrConstraint\":true}");
  OpusAudioCodecParameters back;
  back.FromJson(json);
  EXPECT_TRUE(back.Equals(source));
  // One differing entry, 3 instead of 5, is enough to make two sets unequal.
  back.ChannelMapping[5] = 3;
  EXPECT_FALSE(back.Equals(source));

  // A name that no table holds is written empty and read back as 0.
  source.Application = 7;
  json = JSON::Value();
  source.ToJson(json);
  back.FromJson(json);
  // 0 is not the default: when the member is absent altogether, the reader gives 2048.
  EXPECT_EQ(back.Application, 0);

  // A clone owns its mapping.
  const CodecParametersPtr clone = source.Clone();
  source.ChannelMapping[0] = 9;
  EXPECT_EQ(clone->AsOpus()->ChannelMapping[0], 0);
}

TEST_F(OpusParametersTest, FrameDurations) {
  // 4294967295, the largest uint32_t, means that the code has no fixed duration. It comes back for
  // the default code 5000 and for codes outside 5001 to 5009, so callers must check for it before
  // turning a duration into samples.
  const std::vector<std::pair<int32_t, uint32_t>> durations = {
      {5000, 4294967295u}, {5001, 2500},   {5002, 5000},   {5003, 10000},  {5004, 20000}, {5005, 40000},
      {5006, 60000},       {5007, 80000},  {5008, 100000}, {5009, 120000}, {5010, 4294967295u}, {0, 4294967295u}};
  for (const auto& [code, us] : durations) {
    EXPECT_EQ(GetOpusFrameDurationUs(code), us) << code;
    OpusAudioCodecParameters parameters;
    parameters.FrameSize = code;
    EXPECT_EQ(parameters.GetFrameDurationUs(), us);
  }
}

}  // namespace
}  // namespace media
