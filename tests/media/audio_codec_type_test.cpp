/*
 * Checks how codec type numbers are sorted into PCM and compressed, float and fixed, interleaved
 * and planar, and how each PCM type maps to its sample traits and back. Spot checks run while
 * compiling; one loop then walks past both ends of the valid numbers and compares the predicates
 * with each other and with the traits.
 */
#include "media/audio_codec_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/audio_sample_traits.h"

namespace media {
namespace {

// Makes types from plain numbers, including ones that name no codec, such as -1 or 31.
constexpr AudioCodecType Type(int32_t value) { return static_cast<AudioCodecType>(value); }

// The classification is constant, so most of it is checked while compiling.
static_assert(GetAudioSampleTraits(AudioCodecType::PCM24FixedPM) ==
              AudioSampleTraits{24, 3, false, true, true});
static_assert(GetAudioSampleTraits(AudioCodecType::OPUS) == AudioSampleTraits{});
// A number outside the table gives the same default traits as a compressed type, so the lookup
// needs no range check by the caller.
static_assert(GetAudioSampleTraits(Type(-1)) == AudioSampleTraits{});
static_assert(GetAudioSampleTraits(AudioCodecType::PCM8FixedUP).IsPlanar);
static_assert(FindPcmCodecType({32, 4, true, false, false}) == AudioCodecType::PCM32Float);
static_assert(FindPcmCodecType({20, 3, false, false, false}) == AudioCodecType::Undefined);
// A 32-bit float has 24 bits of precision, too few for 32-bit samples, so these are processed as
// doubles.
static_assert(GetProcessingFloatCodecType(AudioCodecType::PCM32Fixed) == AudioCodecType::PCM64Float);
// The choice does not simply follow the sample width: 16-bit gives doubles, while 24-bit, checked
// at the end, gives 32-bit float.
static_assert(GetProcessingFloatCodecType(AudioCodecType::PCM16FixedP) == AudioCodecType::PCM64Float);
static_assert(!IsValidAudioCodecType(Type(0)) && !IsValidAudioCodecType(Type(31)));
static_assert(IsCompressedAudioCodecType(AudioCodecType::AC_OTHER));

TEST(AudioCodecTypeTest, ClassifiesEveryValue) {
  // The two lists share no number and together cover 1 to 22, all the PCM types.
  const std::vector<int32_t> interleaved = {1, 3, 4, 7, 8, 11, 12, 15, 16, 19, 20};
  const std::vector<int32_t> planar = {2, 5, 6, 9, 10, 13, 14, 17, 18, 21, 22};
  for (int32_t t = -2; t <= 33; ++t) {
    SCOPED_TRACE(t);
    const AudioCodecType type = Type(t);
    EXPECT_EQ(IsPcmAudioCodecType(type), t >= 1 && t <= 22);
    EXPECT_EQ(IsPcmFloatAudioCodecType(type), t >= 15 && t <= 22);
    EXPECT_EQ(IsCompressedAudioCodecType(type), t >= 23 && t <= 30);
    EXPECT_EQ(IsValidAudioCodecType(type), t >= 1 && t <= 30);
    EXPECT_EQ(IsPcmInterleavedAudioCodecType(type),
              std::find(interleaved.begin(), interleaved.end(), t) != interleaved.end());
    EXPECT_EQ(IsPcmPlanarAudioCodecType(type),
              std::find(planar.begin(), planar.end(), t) != planar.end());
    const AudioSampleTraits& traits = GetAudioSampleTraits(type);
    if (IsPcmAudioCodecType(type)) {
      // Every PCM row is found again as its own type: the rows are distinct.
      EXPECT_EQ(FindPcmCodecType(traits), type);
      // Samples are packed without padding: 24 bits take 3 bytes, not 4.
      EXPECT_EQ(traits.BytesPerSample * 8, traits.BitsPerSample);
      EXPECT_EQ(traits.IsFloat, IsPcmFloatAudioCodecType(type));
      EXPECT_EQ(traits.IsPlanar, IsPcmPlanarAudioCodecType(type));
      const AudioCodecType processing = GetProcessingFloatCodecType(type);
      EXPECT_TRUE(processing == AudioCodecType::PCM32Float || processing == AudioCodecType::PCM64Float);
    } else {
      EXPECT_EQ(traits, AudioSampleTraits{});
    }
  }
  // No MSB-first 8-bit type exists.
  EXPECT_EQ(FindPcmCodecType({8, 1, false, false, true}), AudioCodecType::Undefined);
  EXPECT_EQ(GetProcessingFloatCodecType(AudioCodecType::PCM24Fixed), AudioCodecType::PCM32Float);
  EXPECT_EQ(GetProcessingFloatCodecType(AudioCodecType::PCM64Float), AudioCodecType::PCM64Float);
  EXPECT_EQ(GetProcessingFloatCodecType(AudioCodecType::OPUS), AudioCodecType::PCM64Float);
}

}  // namespace
}  // namespace media
