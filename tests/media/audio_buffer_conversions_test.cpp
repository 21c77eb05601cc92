/*
 * Checks reading, writing, mixing and channel selection of audio buffers at their edges: ranges
 * cut at the end, empty buffers, refused formats, gaps and planar layouts. Each case of the table
 * builds its own buffers, runs one operation and hands back the returned number with the samples
 * or size it left, which one loop compares with the expected ones. Samples count up from 1, so a
 * wrong value tells which position it came from. A separate test covers the silence of unsigned
 * 8-bit samples.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace media {
namespace {

using T = AudioCodecType;

AudioFormatPtr Format48k(T type, uint32_t channels) { return std::make_shared<AudioFormat>(type, 48000, channels); }

// A buffer of float samples 1, 2, 3, ... in its own layout.
AudioBufferPtr Counting(T type, uint32_t channels, uint64_t frames) {
  // For 2 channels and 3 frames, a planar buffer holds the planes 1 2 3 and 4 5 6, an interleaved
  // one the frames 1 2, 3 4 and 5 6.
  AudioBufferPtr buffer(Format48k(type, channels), frames);
  auto* samples = reinterpret_cast<float*>(buffer->GetData());
  for (uint64_t i = 0; i < frames * channels; ++i) samples[i] = static_cast<float>(i + 1);
  return buffer;
}

std::vector<float> Floats(const AudioBuffer& buffer) {
  std::vector<float> samples(buffer.GetDataSize() / sizeof(float));
  // An empty buffer skips the copy, so its data pointer is not used.
  if (!samples.empty()) std::memcpy(samples.data(), buffer.GetData(), samples.size() * sizeof(float));
  return samples;
}

// Cases fill this with braces, whose parts are evaluated left to right: an operation called in the
// first part has finished before the second part reads the buffer.
struct Outcome {
  uint64_t result;
  std::vector<float> values;  // what the case reads back
};

// One row of the table: the operation, the number it must return and the values it must leave. An
// empty list means that the case reads nothing back or that the buffer must end up empty.
struct ConversionCase {
  const char* name;
  std::function<Outcome()> run;
  uint64_t result;
  std::vector<float> values;
};

TEST(AudioBufferConversionsTest, EdgeCases) {
  const ConversionCase cases[] = {
      {"ReadFloat refuses another channel count",
       [] {
         float out[8] = {};
         return Outcome{Counting(T::PCM32Float, 2, 4)->ReadFloat(out, 1, false), {}};
       },
       0, {}},
      {"ReadFloat of an empty buffer",
       [] {
         float out[2] = {};
         return Outcome{AudioBufferPtr(Format48k(T::PCM32Float, 2))->ReadFloat(out, 2, false), {}};
       },
       0, {}},
      {"ReadFloat planar to interleaved",
       [] {
         std::vector<float> out(6);
         // The planes are 1 2 3 and 4 5 6, so the first frame out is 1 4, the next 2 5 and the
         // last 3 6.
         const uint64_t n = Counting(T::PCM32FloatP, 2, 3)->ReadFloat(out.data(), 2, false);
         return Outcome{n, out};
       },
       3, {1, 4, 2, 5, 3, 6}},
      {"ReadChannelsAt is cut at the end",
       [] {
         std::vector<float> left(100), right(100);
         void* arrays[] = {left.data(), right.data()};
         // 100 frames are asked for from frame 10 of 50, so 40 are read. Frame 10 starts with
         // sample 2 * 10 + 1 = 21, the last right sample is 100, and left[40] keeps its 0.
         const uint64_t n = Counting(T::PCM32Float, 2, 50)->ReadChannelsAt(arrays, 32, true, 0, 100, 10);
         return Outcome{n, {left[0], right[39], left[40]}};
       },
       40, {21, 100, 0}},
      {"ReadChannelsAt from the end reads nothing",
       [] {
         // Left uninitialized, so the case hands back no values and checks only the returned 0.
         float left[4], right[4];
         void* arrays[] = {left, right};
         return Outcome{Counting(T::PCM32Float, 2, 50)->ReadChannelsAt(arrays, 32, true, 0, 100, 50), {}};
       },
       0, {}},
      {"ReadChannelsAt of a planar buffer",
       [] {
         std::vector<float> left(5), right(5);
         void* arrays[] = {left.data(), right.data()};
         // Four frames from source frame 2 go to index 1 onwards of each array. The left plane is
         // 1 to 8 and gives 3 to 6; the right plane is 9 to 16 and gives 11 to 14.
         const uint64_t n = Counting(T::PCM32FloatP, 2, 8)->ReadChannelsAt(arrays, 32, true, 1, 4, 2);
         return Outcome{n, {left[1], left[4], right[1], right[4]}};
       },
       4, {3, 6, 11, 14}},
      {"WriteAt grows and fills the gap with silence",
       [] {
         AudioBufferPtr buffer(Format48k(T::PCM32Float, 2));
         const float src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
         // Five frames at frame 10 make 15 frames of 2 channels of 4 bytes, 120 bytes. Samples 0
         // to 19 are the silent gap and 20 to 29 the source.
         const uint64_t n = buffer->WriteAt(src, 32, true, 10, 5);
         std::vector<float> values = Floats(*buffer);
         return Outcome{n, {static_cast<float>(buffer->GetDataSize()), values[0], values[19], values[20], values[29]}};
       },
       5, {120, 0, 0, 1, 10}},
      {"MixAt into new frames mixes into silence",
       [] {
         AudioBufferPtr buffer(Format48k(T::PCM32Float, 1));
         const float src[4] = {2, 4, 6, 8};
         // The new frames are silent, so only the source's factor of 0.5 shows: 2, 4, 6, 8 become
         // 1, 2, 3, 4.
         const uint64_t n = buffer->MixAt(src, 32, true, 1, 0, 4, 1.0, 0.5);
         return Outcome{n, Floats(*buffer)};
       },
       4, {1, 2, 3, 4}},
      {"MixAt into an integer buffer mixes nothing",
       [] {
         AudioBufferPtr buffer(Format48k(T::PCM16Fixed, 1));
         const float src[4] = {2, 4, 6, 8};
         // The size read back shows that the buffer is not grown before the mix is refused.
         const uint64_t n = buffer->MixAt(src, 32, true, 1, 0, 4, 1.0, 0.5);
         return Outcome{n, {static_cast<float>(buffer->GetDataSize())}};
       },
       0, {0}},
      {"WriteDownmixAt into an integer buffer writes nothing",
       [] {
         AudioBufferPtr buffer(Format48k(T::PCM16Fixed, 1));
         const float src[4] = {2, 4, 6, 8};
         const uint64_t n = buffer->WriteDownmixAt(src, 2, 32, true, 0, 2);
         return Outcome{n, {static_cast<float>(buffer->GetDataSize())}};
       },
       0, {0}},
      {"WriteDownmixAt averages each frame",
       [] {
         AudioBufferPtr buffer(Format48k(T::PCM32Float, 1));
         const float src[4] = {2, 4, 6, 8};
         // Written at frame 1, so frame 0 is silence; then (2 + 4) / 2 = 3 and (6 + 8) / 2 = 7.
         return Outcome{buffer->WriteDownmixAt(src, 2, 32, true, 1, 2), Floats(*buffer)};
       },
       2, {0, 3, 7}},
      {"SilenceChannels of one channel in 32",
       [] {
         AudioBufferPtr buffer = Counting(T::PCM32Float, 32, 2);
         // Channel 5 is sample 5 of the first frame and 32 + 5 = 37 of the second. The neighbours
         // must keep their values.
         buffer->SilenceChannels(1u << 5);
         const std::vector<float> v = Floats(*buffer);
         return Outcome{0, {v[4], v[5], v[6], v[37], v[38]}};
       },
       0, {5, 0, 7, 0, 39}},
      {"DropFrontFrames packs the planes",
       [] {
         AudioBufferPtr buffer = Counting(T::PCM32FloatP, 2, 4);
         // Planes 1 2 3 4 and 5 6 7 8 keep 3 4 and 7 8, and the second plane moves up to follow
         // the shortened first. The result is the number of frames left, as the next case shows
         // with 0.
         return Outcome{buffer->DropFrontFrames(2), Floats(*buffer)};
       },
       2, {3, 4, 7, 8}},
      {"DropFrontFrames of every frame empties",
       [] {
         AudioBufferPtr buffer = Counting(T::PCM32Float, 2, 4);
         return Outcome{buffer->DropFrontFrames(4), Floats(*buffer)};
       },
       0, {}},
      {"CopyFrames with count 0 copies every frame after the position",
       [] {
         AudioBufferPtr dst(Format48k(T::PCM32Float, 1));
         // Source frame 2 goes to frame 1 of the target. The count of 0 takes the remaining three
         // frames, 3 4 5, and the target's frame 0 becomes silence.
         const uint64_t n = dst->CopyFrames(*Counting(T::PCM32FloatP, 1, 5), 1, 2, 0);
         return Outcome{n, Floats(*dst)};
       },
       3, {0, 3, 4, 5}},
      {"CopyFrames from the end copies nothing",
       [] {
         AudioBufferPtr dst(Format48k(T::PCM32Float, 1));
         return Outcome{dst->CopyFrames(*Counting(T::PCM32Float, 1, 5), 0, 5, 0), Floats(*dst)};
       },
       0, {}},
      {"CopyFrames from itself is refused",
       [] {
         AudioBufferPtr buffer = Counting(T::PCM32Float, 1, 5);
         // The source is the target, so the result must be 0 although both ranges lie within the
         // buffer.
         return Outcome{buffer->CopyFrames(*buffer, 1, 0, 2), {}};
       },
       0, {}},
      {"SelectChannels picks channels 1 and 3 of four",
       [] {
         AudioBufferPtr dst(Format48k(T::PCM32Float, 2));
         const float src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         // Mask bits count channels from 0, so 0b1010 takes the second and fourth sample of each
         // frame: 2 4, then 6 8.
         return Outcome{dst->SelectChannels(src, 32, true, 2, 4, 0b1010, false), Floats(*dst)};
       },
       2, {2, 4, 6, 8}},
      {"WriteChannelsByMask keeps the other channels",
       [] {
         AudioBufferPtr dst = Counting(T::PCM32Float, 3, 2);
         const float src[2] = {-1, -2};
         // The mask names the middle of three channels, and the one-channel source supplies one
         // sample for each frame: 1 2 3 becomes 1 -1 3, and 4 5 6 becomes 4 -2 6.
         return Outcome{dst->WriteChannelsByMask(src, 32, true, 2, 1, 0b010, false), Floats(*dst)};
       },
       2, {1, -1, 3, 4, -2, 6}},
      {"An unsupported sample type changes nothing",
       [] {
         AudioBufferPtr dst(Format48k(T::PCM32Float, 1));
         const float src[2] = {1, 2};
         return Outcome{dst->WriteConverted(src, 20, false, 2, 1, false), {static_cast<float>(dst->GetDataSize())}};
       },
       0, {0}},
      {"MixFrom needs as many source channels as the mask selects",
       [] {
         AudioBufferPtr dst = Counting(T::PCM32Float, 2, 2);
         // The mask selects one channel but the source has two, so nothing is mixed and the target
         // keeps 1 2 3 4.
         return Outcome{dst->MixFrom(*Counting(T::PCM32Float, 2, 2), 0b01, 0, 0, 0, 1.0, 1.0), Floats(*dst)};
       },
       0, {1, 2, 3, 4}},
  };
  for (const ConversionCase& c : cases) {
    const Outcome outcome = c.run();
    EXPECT_EQ(outcome.result, c.result) << c.name;
    // Exact comparison of floats works here because the expected values are small whole numbers,
    // which a float holds exactly.
    EXPECT_EQ(outcome.values, c.values) << c.name;
  }
}

TEST(AudioBufferConversionsTest, SilenceOfUnsignedEightBitIsTheMidpoint) {
  AudioBufferPtr buffer(Format48k(T::PCM8FixedU, 2), uint64_t{3});
  std::memset(buffer->GetData(), 7, 6);
  // With 2 channels of one byte each, frame 1 is bytes 2 and 3; the frames on both sides must keep
  // their 7.
  buffer->SilenceFrames(1, 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer->GetData(), buffer->GetData() + 6),
            (std::vector<uint8_t>{7, 7, 0x80, 0x80, 7, 7}));
  buffer->SilenceChannels(0b11);
  EXPECT_EQ(std::vector<uint8_t>(buffer->GetData(), buffer->GetData() + 6), std::vector<uint8_t>(6, 0x80));
  // Filled again, so that the midpoint found below must come from the next call and not from the
  // one before.
  std::memset(buffer->GetData(), 7, 6);
  buffer->SilenceFrames(0, 3);  // the whole range silences the whole capacity
  EXPECT_EQ(std::vector<uint8_t>(buffer->GetData(), buffer->GetData() + buffer->GetCapacity()),
            std::vector<uint8_t>(buffer->GetCapacity(), 0x80));
}

}  // namespace
}  // namespace media
