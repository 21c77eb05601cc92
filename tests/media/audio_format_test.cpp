/*
 * Checks how an audio format prints itself, computes sizes, copies, compares and travels through
 * JSON. Two small parameter classes support this: one has a value, a deep clone and a read that
 * can fail, the other leaves nearly everything to the base. Copying a format clones its
 * parameters, while constructing from a pointer or calling a setter shares them. JSON can be read
 * in two ways: the lenient read turns unusable members into 0 and succeeds, the stored read fails
 * on them. Text and JSON are compared as exact strings, so a changed blank or member order shows
 * up.
 */
#include "media/audio_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/json_value.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using T = AudioCodecType;

// A parameter class of the tests' own: compares its bit rate, clones deeply (the mapping), and
// reads "BitRate" as a required member.
class RateParameters : public CodecParameters {
 public:
  explicit RateParameters(int32_t rate = 64000) : bitRate(rate) {}

  // The pointer form of dynamic_cast gives null for another class, so a different kind is unequal
  // and nothing is thrown. The mapping is left out: two objects that differ only there are equal.
  bool Equals(const CodecParameters& other) const override {
    const auto* rate = dynamic_cast<const RateParameters*>(&other);
    return rate != nullptr && rate->bitRate == bitRate;
  }
  // The copy constructor copies the vector's elements too, so changing the clone's mapping leaves
  // the original's alone.
  std::shared_ptr<CodecParameters> Clone() const override {
    return std::make_shared<RateParameters>(*this);
  }
  void ToJson(JSON::Value& json) const override { json[L"BitRate"].SetInt32(bitRate); }
  // The member is overwritten before it is judged, so a failed read leaves the rejected rate
  // behind. A rate of 0 or less fails.
  bool FromJson(const JSON::Value& json) override {
    bitRate = json.GetMember(L"BitRate").GetInt32();
    return bitRate > 0;
  }
  std::wstring ToString() const override { return L"BitRate " + std::to_wstring(bitRate); }

  int32_t bitRate;
  // Held so that a test can write to one element of a copy and see whether the two objects share
  // storage.
  std::vector<uint8_t> mapping{0, 1};
};

// Keeps everything from the base: writes nothing, reads nothing, no text, equal to its kind.
class QuietParameters : public CodecParameters {
 public:
  std::shared_ptr<CodecParameters> Clone() const override {
    return std::make_shared<QuietParameters>(*this);
  }
};

// Passes the pointer on without cloning, so the format and the test hold the same parameters
// object.
AudioFormat AudioFormatOf(AudioCodecType type, uint32_t rate, uint32_t channels,
                          CodecParametersPtr parameters = nullptr) {
  return AudioFormat(type, rate, channels, std::move(parameters));
}

std::wstring JsonText(const AudioFormat& format) {
  JSON::Value json;
  json.MakeObject();
  format.ToJson(json);
  return json.ToString();
}

TEST(AudioFormatTest, TextForms) {
  // One channel prints as mono and two as stereo; other counts, 0 included, print as a number with
  // "chans". A type outside the valid numbers gives no text at all, whatever its rate and
  // channels.
  const struct {
    AudioFormat format;
    std::wstring text;
  } cases[] = {
      {AudioFormatOf(T::PCM16Fixed, 48000, 2), L"PCM 16bit fixed LSB-first interleaved 48000Hz stereo"},
      {AudioFormatOf(T::PCM24FixedP, 44100, 6), L"PCM 24bit fixed LSB-first planar 44100Hz 6 chans"},
      {AudioFormatOf(T::PCM32Float, 16000, 1), L"PCM 32bit float LSB-first interleaved 16000Hz mono"},
      {AudioFormatOf(T::PCM64FloatPM, 8000, 0), L"PCM 64bit float MSB-first planar 8000Hz 0 chans"},
      {AudioFormatOf(T::PCM8FixedU, 8000, 3), L"PCM 8bit fixed LSB-first interleaved 8000Hz 3 chans"},
      // A compressed type's name is followed by two blanks.
      {AudioFormatOf(T::MP3, 44100, 2), L"MP3  44100Hz stereo"},
      {AudioFormatOf(T::OPUS, 48000, 2, std::make_shared<RateParameters>()),
       L"OPUS  48000Hz stereo: BitRate 64000"},
      // Parameters without text add nothing.
      {AudioFormatOf(T::G726, 8000, 1, std::make_shared<QuietParameters>()), L"G726  8000Hz mono"},
      {AudioFormatOf(T::AC_OTHER, 0, 0), L"AC_OTHER  0Hz 0 chans"},
      {AudioFormat(), L""},
      {AudioFormatOf(static_cast<T>(31), 48000, 2), L""},
      {AudioFormatOf(static_cast<T>(-3), 48000, 2), L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.format.ToString(), c.text);
}

TEST(AudioFormatTest, DefaultAndPredicates) {
  const AudioFormat none;
  EXPECT_EQ(none.GetMediaType(), MediaType::Audio);
  EXPECT_EQ(none.GetCodecType(), AudioCodecType::Undefined);
  EXPECT_EQ(none.GetSampleFreq(), 0u);
  EXPECT_EQ(none.GetNumChans(), 0u);
  EXPECT_EQ(none.GetCodecParameters(), nullptr);
  EXPECT_FALSE(none.IsValid());
  // The conversions to a concrete format give the object itself for the matching kind and null for
  // the other, so a caller has to test the result.
  EXPECT_EQ(none.AsAudioFormat(), &none);
  EXPECT_EQ(none.AsVideoFormat(), nullptr);

  // Validity needs a known type and a rate and channel count above 0, with no lower bound beyond
  // that: 1 Hz and one channel pass.
  EXPECT_TRUE(AudioFormatOf(AudioCodecType::AC_OTHER, 1, 1).IsValid());
  EXPECT_FALSE(AudioFormatOf(AudioCodecType::PCM16Fixed, 0, 2).IsValid());
  EXPECT_FALSE(AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 0).IsValid());
  // 31 is one past the last valid type.
  EXPECT_FALSE(AudioFormatOf(static_cast<AudioCodecType>(31), 48000, 2).IsValid());

  const AudioFormat planar = AudioFormatOf(AudioCodecType::PCM32FloatP, 48000, 2);
  EXPECT_TRUE(planar.IsPcm());
  EXPECT_TRUE(planar.IsPcmFloat());
  EXPECT_TRUE(planar.IsPcmPlanar());
  EXPECT_FALSE(planar.IsPcmInterleaved());
  EXPECT_FALSE(planar.IsCompressed());
  EXPECT_TRUE(AudioFormatOf(AudioCodecType::OPUS, 48000, 2).IsCompressed());
  EXPECT_FALSE(AudioFormatOf(AudioCodecType::OPUS, 48000, 2).IsPcm());
}

TEST(AudioFormatTest, Sizes) {
  const AudioFormat pcm24 = AudioFormatOf(AudioCodecType::PCM24Fixed, 44100, 2);
  // 3 bytes a sample * 2 channels = 6 bytes a frame, and 6 * 44100 = 264600 bytes for a second.
  EXPECT_EQ(pcm24.GetFrameSizeBytes(), 6u);
  EXPECT_EQ(pcm24.GetSizeBytesForDurationMs(1000), 264600u);
  // 10 ms of 44100 Hz is 441 frames; 1 ms is 44.1 frames: the byte count truncates.
  EXPECT_EQ(pcm24.GetSizeBytesForDurationMs(10), 2646u);
  // One millisecond is 264600 / 1000 = 264.6 bytes, cut to 264.
  EXPECT_EQ(pcm24.GetSizeBytesForDurationMs(1), 264u);
  // 265 bytes are 44 frames of 6 bytes and 1 byte over.
  EXPECT_EQ(pcm24.GetFrameSizeRemainderBytes(265), 1u);
  EXPECT_EQ(pcm24.GetFrameSizeRemainderBytes(264), 0u);
  // Hours of 32 channels of doubles at 192 kHz do not overflow.
  EXPECT_EQ(AudioFormatOf(AudioCodecType::PCM64Float, 192000, 32).GetSizeBytesForDurationMs(36000000),
            36000000ull * 8 * 32 * 192000 / 1000);

  const AudioFormat opus = AudioFormatOf(AudioCodecType::OPUS, 48000, 2);
  EXPECT_EQ(opus.GetFrameSizeBytes(), 0u);
  EXPECT_EQ(opus.GetSizeBytesForDurationMs(20), 0u);
  // The frame size is 0 here, so the remainder must be answered without dividing by it.
  EXPECT_EQ(opus.GetFrameSizeRemainderBytes(7), 0u);
}

TEST(AudioFormatTest, CopiesCloneParametersAndSettersShareThem) {
  // The test keeps its own pointer, so that it can tell by address whether a format shares the
  // parameters or has cloned them.
  auto parameters = std::make_shared<RateParameters>(32000);
  AudioFormat original = AudioFormatOf(AudioCodecType::OPUS, 48000, 2, parameters);
  // A format made from a pointer shares it with the caller.
  EXPECT_EQ(original.GetCodecParameters(), parameters);

  AudioFormat copy(original);
  ASSERT_NE(copy.GetCodecParameters(), nullptr);
  EXPECT_NE(copy.GetCodecParameters(), parameters);
  EXPECT_TRUE(copy.IsEqual(original));
  // The cast holds because the clone of a RateParameters is again a RateParameters.
  auto* copied = static_cast<RateParameters*>(copy.GetCodecParameters().get());
  // Two changes for two depths: the rate shows that the copy has an object of its own, the mapping
  // element that the vector inside was copied as well.
  copied->bitRate = 16000;
  copied->mapping[0] = 9;
  EXPECT_EQ(parameters->bitRate, 32000);
  EXPECT_EQ(parameters->mapping[0], 0);
  // Equality asks the parameters for their values: 16000 against 32000 makes the formats unequal
  // though type, rate and channels still match.
  EXPECT_FALSE(copy.IsEqual(original));
  EXPECT_TRUE(copy != original);

  AudioFormat assigned;
  // Assignment into an existing format has to clone just like the copy constructor.
  assigned = original;
  EXPECT_NE(assigned.GetCodecParameters(), parameters);
  EXPECT_TRUE(assigned == original);
  // Dropping the old parameters before cloning the source's would lose them here, since both are
  // the same object.
  assigned = assigned;  // self-assignment keeps the parameters
  EXPECT_NE(assigned.GetCodecParameters(), nullptr);

  const AudioFormatPtr shared = MakeSharedAudioFormatCopy(original);
  EXPECT_NE(shared->GetCodecParameters(), parameters);
  EXPECT_TRUE(shared->IsEqual(original));

  // Empty parameters stay empty in a copy.
  const AudioFormat pcm = AudioFormatOf(AudioCodecType::PCM16Fixed, 8000, 1);
  // A format without parameters has nothing to clone, so copying must cope with a null pointer.
  EXPECT_EQ(AudioFormat(pcm).GetCodecParameters(), nullptr);

  // The setters share.
  auto other = std::make_shared<RateParameters>(8000);
  // After this a change made through the caller's pointer is also seen by the format.
  assigned.SetCodecParameters(other);
  EXPECT_EQ(assigned.GetCodecParameters(), other);
  // Replaces all four values at once; the null pointer clears the parameters set just before.
  assigned.Set(AudioCodecType::MP3, 44100, 1, nullptr);
  EXPECT_EQ(assigned.GetCodecParameters(), nullptr);
  EXPECT_EQ(assigned.ToString(), L"MP3  44100Hz mono");
}

TEST(AudioFormatTest, Equality) {
  const AudioFormat base = AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 2);
  EXPECT_TRUE(base.IsEqual(AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 2)));
  EXPECT_FALSE(base.IsEqual(AudioFormatOf(AudioCodecType::PCM16FixedM, 48000, 2)));
  EXPECT_FALSE(base.IsEqual(AudioFormatOf(AudioCodecType::PCM16Fixed, 44100, 2)));
  EXPECT_FALSE(base.IsEqual(AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 1)));
  // Parameters on one side only: unequal, either way round.
  const AudioFormat withQuiet =
      AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 2, std::make_shared<QuietParameters>());
  // Compared in both directions, because the null pointer is on the left in one case and on the
  // right in the other.
  EXPECT_FALSE(base.IsEqual(withQuiet));
  EXPECT_FALSE(withQuiet.IsEqual(base));
  // The base comparison of parameters is by class only.
  EXPECT_TRUE(withQuiet.IsEqual(
      AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 2, std::make_shared<QuietParameters>())));
  EXPECT_FALSE(withQuiet.IsEqual(
      AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 2, std::make_shared<RateParameters>())));
}

TEST(AudioFormatTest, JsonWrittenWithAndWithoutParameters) {
  // The expected texts list the members alphabetically by name.
  EXPECT_EQ(JsonText(AudioFormatOf(AudioCodecType::PCM32Float, 48000, 2)),
            L"{\"CodecType\":\"PCM32Float\",\"NumChans\":2,\"SampleFreq\":48000}");
  EXPECT_EQ(JsonText(AudioFormatOf(AudioCodecType::OPUS, 48000, 1, std::make_shared<RateParameters>())),
            L"{\"CodecPars\":{\"BitRate\":64000},\"CodecType\":\"OPUS\",\"NumChans\":1,"
            L"\"SampleFreq\":48000}");
  // Parameters that write nothing still give the member, as an empty object.
  EXPECT_EQ(JsonText(AudioFormatOf(AudioCodecType::G726, 8000, 1, std::make_shared<QuietParameters>())),
            L"{\"CodecPars\":{},\"CodecType\":\"G726\",\"NumChans\":1,\"SampleFreq\":8000}");
  // An invalid format is still written, with its type by name and zeros for the numbers.
  EXPECT_EQ(JsonText(AudioFormat()),
            L"{\"CodecType\":\"Undefined\",\"NumChans\":0,\"SampleFreq\":0}");

  // The members are added to what the object holds.
  JSON::Value json = ParseJson(L"{\"Name\":\"capture\",\"NumChans\":9}");
  // NumChans is already there and is overwritten, 9 becoming 2, while the unrelated Name stays.
  AudioFormatOf(AudioCodecType::MP3, 44100, 2).ToJson(json);
  EXPECT_EQ(json.ToString(),
            L"{\"CodecType\":\"MP3\",\"Name\":\"capture\",\"NumChans\":2,\"SampleFreq\":44100}");
}

TEST(AudioFormatTest, JsonRead) {
  // Numbers must be JSON integers that fit 32 bits unsigned: 4294967295 is read, while -1,
  // 4294967296, 2.0 and a number in quotes become 0. A document that is no object reads as if all
  // its members were absent.
  const struct {
    const wchar_t* json;
    AudioCodecType type;
    uint32_t rate;
    uint32_t channels;
  } cases[] = {
      {L"{\"CodecType\":\"PCM16Fixed\",\"SampleFreq\":48000,\"NumChans\":2}",
       AudioCodecType::PCM16Fixed, 48000, 2},
      {L"{\"CodecType\":\"MP3\",\"SampleFreq\":44100,\"NumChans\":1}", AudioCodecType::MP3, 44100, 1},
      // Names are exact; anything unreadable reads as 0 and the read still succeeds.
      {L"{\"CodecType\":\"pcm16fixed\",\"SampleFreq\":48000,\"NumChans\":2}",
       AudioCodecType::Undefined, 48000, 2},
      {L"{\"CodecType\":\"Nonsense\",\"SampleFreq\":-1,\"NumChans\":4294967296}",
       AudioCodecType::Undefined, 0, 0},
      {L"{\"CodecType\":3,\"SampleFreq\":\"48000\",\"NumChans\":2.0}", AudioCodecType::Undefined, 0, 0},
      {L"{\"SampleFreq\":4294967295}", AudioCodecType::Undefined, 4294967295u, 0},
      {L"{}", AudioCodecType::Undefined, 0, 0},
      {L"[1,2]", AudioCodecType::Undefined, 0, 0},
      {L"\"PCM16Fixed\"", AudioCodecType::Undefined, 0, 0},
      // A PCM type has no parameter class: "CodecPars" is ignored.
      {L"{\"CodecType\":\"PCM16Fixed\",\"SampleFreq\":8000,\"NumChans\":1,\"CodecPars\":{\"X\":1}}",
       AudioCodecType::PCM16Fixed, 8000, 1},
      {L"{\"CodecType\":\"AAC\",\"SampleFreq\":8000,\"NumChans\":1,\"CodecPars\":7}",
       AudioCodecType::AAC, 8000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Whatever the format held before, including parameters, is replaced.
    AudioFormat format(AudioCodecType::OPUS, 48000, 2, std::make_shared<RateParameters>());
    // The result is true in every row, so a caller of this read must test the format itself to
    // learn whether it is usable.
    EXPECT_TRUE(format.FromJson(ParseJson(c.json)));
    EXPECT_EQ(format.GetCodecType(), c.type);
    EXPECT_EQ(format.GetSampleFreq(), c.rate);
    EXPECT_EQ(format.GetNumChans(), c.channels);
    // No row may keep the old Opus parameters, and the AAC row gets none from a CodecPars that is
    // a number.
    EXPECT_EQ(format.GetCodecParameters(), nullptr);
    EXPECT_EQ(format.GetMediaType(), MediaType::Audio);
  }

  AudioFormat format;
  ASSERT_TRUE(format.FromJson(ParseJson(L"{\"CodecType\":\"PCM16Fixed\",\"SampleFreq\":48000,\"NumChans\":2}")));
  EXPECT_TRUE(format.IsEqual(AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 2)));
}

// The stored record's reading: the same members, but one present and not of its type or out of
// its range fails the read (a name that names no codec type is no failure).
TEST(AudioFormatTest, StoredJsonReadFailsForAMemberOutOfItsRange) {
  // Absent members are fine, so an empty object passes, but an array fails. The members that the
  // lenient read turns to 0, such as -1 or 2.0, fail here, while a codec name in the wrong case
  // still passes.
  const struct {
    const wchar_t* json;
    bool read;
  } cases[] = {
      {L"{\"CodecType\":\"PCM16Fixed\",\"SampleFreq\":48000,\"NumChans\":2}", true},
      {L"{\"CodecType\":\"pcm16fixed\",\"SampleFreq\":4294967295,\"NumChans\":0}", true},
      {L"{}", true},
      {L"{\"CodecType\":\"PCM16Fixed\",\"CodecPars\":{\"X\":1}}", true},
      {L"{\"CodecType\":3}", false},
      {L"{\"SampleFreq\":-1}", false},
      {L"{\"SampleFreq\":\"48000\"}", false},
      {L"{\"NumChans\":4294967296}", false},
      {L"{\"NumChans\":2.0}", false},
      {L"{\"CodecType\":\"AAC\",\"CodecPars\":7}", false},
      {L"[1,2]", false},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh format, and only the result is compared: what a failed read
    // leaves in the format is not checked.
    AudioFormat format;
    EXPECT_EQ(format.FromStoredJson(ParseJson(c.json)), c.read) << c.json;
  }
  AudioFormat format;
  ASSERT_TRUE(format.FromStoredJson(ParseJson(L"{\"CodecType\":\"PCM16Fixed\",\"SampleFreq\":48000,\"NumChans\":2}")));
  EXPECT_TRUE(format.IsEqual(AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 2)));
}

TEST(AudioFormatTest, JsonRoundTripOfEveryType) {
  // Starts at 0, so Undefined makes the round trip as well.
  for (int32_t t = 0; t <= 30; ++t) {
    const auto type = static_cast<AudioCodecType>(t);
    // Such a type would come back with parameters, while the written format has none, and the two
    // would compare unequal.
    if (CodecParameters::Create(type)) continue;  // read back with parameters of their own
    // Rate and channels depend on the type, 8003 Hz and 4 channels for type 3, so members that
    // were swapped or fixed would be noticed.
    const AudioFormat written = AudioFormatOf(type, 8000u + t, 1u + t);
    JSON::Value json;
    written.ToJson(json);
    AudioFormat read;
    // Goes through the text and not just the value in memory, so writing and parsing are covered
    // together.
    EXPECT_TRUE(read.FromJson(ParseJson(json.ToString())));
    EXPECT_TRUE(read.IsEqual(written)) << t;
  }
}

TEST(AudioFormatTest, MediaTypeMembersOfTheBase) {
  const AudioFormat format = AudioFormatOf(AudioCodecType::PCM16Fixed, 48000, 2);
  JSON::Value json;
  // The qualified call bypasses the override in AudioFormat, which does not write MediaType
  // itself.
  format.MediaFormat::ToJson(json);
  EXPECT_EQ(json.ToString(), L"{\"MediaType\":\"Audio\"}");
  AudioFormat reader;
  // The base read only compares the stored media type with the format's own. The name must match
  // exactly, so lower case fails, and so does an absent member.
  EXPECT_TRUE(reader.MediaFormat::FromJson(json));
  EXPECT_FALSE(reader.MediaFormat::FromJson(ParseJson(L"{\"MediaType\":\"Video\"}")));
  EXPECT_FALSE(reader.MediaFormat::FromJson(ParseJson(L"{\"MediaType\":\"audio\"}")));
  EXPECT_FALSE(reader.MediaFormat::FromJson(ParseJson(L"{}")));
  // The base read changes nothing.
  EXPECT_EQ(reader.GetCodecType(), AudioCodecType::Undefined);
}

}  // namespace
}  // namespace media
