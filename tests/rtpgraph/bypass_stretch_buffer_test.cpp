// The bypass stretch buffer: pre-roll of silence, refusals, trimming on overflow, emptying on
// underflow, the sample path bit for bit, and its fill statistic.
#include "rtpgraph/stretch_buffer/bypass_stretch_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/metrics/registry.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "support/counting_debug_log.h"

namespace Media {
namespace {

BypassStretchBufferSetup Setup48k(uint32_t targetMs = 20, uint32_t sizeMs = 100, uint32_t rate = 48000,
                                  uint32_t channels = 2) {
  BypassStretchBufferSetup setup;
  setup.Name = L"Rx";
  setup.SampleRate = rate;
  setup.Channels = channels;
  setup.TargetMs = targetMs;
  setup.SizeMs = sizeMs;
  setup.LogEnabled = true;
  return setup;
}

// `frames` frames of planar float samples: channel c of frame i is first + i + 100000 c.
std::vector<float> Planar(uint64_t first, uint64_t frames, uint32_t channels) {
  std::vector<float> samples(frames * channels);
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint64_t i = 0; i < frames; ++i) samples[c * frames + i] = float(first + i + 100000 * c);
  }
  return samples;
}

class BypassStretchBufferTest : public ::testing::Test {
 protected:
  ScopedCountingDebugLog _log;
  metrics::Registry _registry;
  metrics::Labels _labels{{"device_id", "Rx"}, {"comp_id", "bypass_stretch_buffer"}};
};

TEST_F(BypassStretchBufferTest, PreRollRefusalsOverflowAndUnderflow) {
  _log.Log().SetLoggingLevel(5);
  BypassStretchBuffer buffer(_registry, _labels, Setup48k());
  EXPECT_EQ(buffer.GetTargetFrames(), 960u);
  EXPECT_EQ(buffer.GetCapacityFrames(), 4800u);
  EXPECT_EQ(buffer.GetSize(), 960u);
  EXPECT_TRUE(_log.Log().HasLine(L"Rx.Bypass: Creating BP stretch buffer "));

  std::vector<float> samples = Planar(0, 4801, 2);
  uint64_t frames = 4801;
  EXPECT_FALSE(buffer.Push(samples.data(), frames));
  EXPECT_TRUE(_log.Log().HasLine(L"Rx.Bypass: Trying to push 4801 samples with max capacity of 4800 samples."));
  EXPECT_EQ(buffer.GetSize(), 960u);

  // Does not fit beside the pre-roll: nothing beyond the target to trim, stored, false.
  frames = 4800;
  EXPECT_FALSE(buffer.Push(samples.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 960u + 4800u);
  EXPECT_TRUE(_log.Log().HasLine(L"Rx.Bypass: Total overflow"));
  // The next overflow trims to the target first.
  frames = 480;
  EXPECT_FALSE(buffer.Push(samples.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 960u + 480u);

  // A pull of exactly what is stored empties it; the next push pre-fills and says so.
  std::vector<float> out(1440 * 2);
  frames = 1440;
  EXPECT_TRUE(buffer.Pull(out.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 0u);
  frames = 480;
  EXPECT_FALSE(buffer.Push(samples.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 960u + 480u);
  frames = 480;
  EXPECT_TRUE(buffer.Push(samples.data(), frames));

  // Asking for more than is stored gives silence and empties the store.
  out.assign(4800 * 2, 1.0f);
  frames = 4800;
  EXPECT_FALSE(buffer.Pull(out.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_EQ(out, std::vector<float>(4800 * 2, 0.0f));
  EXPECT_TRUE(_log.Log().HasLine(L"Rx.Bypass: Total underflow"));
  frames = 4801;
  EXPECT_FALSE(buffer.Pull(out.data(), frames));
  EXPECT_TRUE(_log.Log().HasLine(L"Rx.Bypass: Trying to pull 4801 samples with max capacity of 4800 samples."));

  // Buffers of another channel count are refused rather than misread.
  media::AudioBufferPtr mono(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 1), uint64_t{480});
  EXPECT_FALSE(buffer.Push(mono));
  EXPECT_FALSE(buffer.Pull(mono));
  EXPECT_EQ(buffer.GetRatio(), 1.0);
}

// A ramp pushed in 5 ms blocks through every push slot comes out of every pull slot bit for bit,
// delayed by the target.
TEST_F(BypassStretchBufferTest, RampComesOutDelayedByTheTarget) {
  BypassStretchBuffer buffer(_registry, _labels, Setup48k(20, 100));
  const uint32_t channels = 2;
  uint64_t pushed = 0;
  std::vector<float> received;  // planar blocks, re-interleaved here
  for (int round = 0; round < 40; ++round) {
    for (int half = 0; half < 2; ++half) {
      const std::vector<float> block = Planar(pushed, 240, channels);
      uint64_t frames = 240;
      switch ((round * 2 + half) % 3) {
        case 0:
          EXPECT_TRUE(buffer.Push(block.data(), frames));
          break;
        case 1: {
          media::AudioBufferPtr planar(media::AudioFormat(media::AudioCodecType::PCM32FloatP, 48000, channels), uint64_t{240});
          planar->WriteFloat(block.data(), 240, channels, true);
          EXPECT_TRUE(buffer.Push(planar));
          break;
        }
        default: {
          const StretchBufferWriter writer = [&](float* destination, const media::SampleCounter& count,
                                                 const media::SampleCounter& offset, dsp::AudioChannelPlacement placement,
                                                 std::optional<uint64_t> channel) {
            EXPECT_EQ(placement, dsp::AudioChannelPlacement::Interleaved);
            EXPECT_FALSE(channel.has_value());
            for (int64_t i = 0; i < count.Samples; ++i) {
              for (uint32_t c = 0; c < channels; ++c) {
                destination[i * channels + c] = block[c * 240 + uint64_t(offset.Samples + i)];
              }
            }
          };
          EXPECT_TRUE(buffer.Push(writer, frames));
        }
      }
      pushed += 240;
    }
    std::vector<float> out(480 * channels);
    if (round % 2 == 0) {
      uint64_t frames = 480;
      ASSERT_TRUE(buffer.Pull(out.data(), frames));
      for (uint64_t i = 0; i < 480; ++i) {
        for (uint32_t c = 0; c < channels; ++c) received.push_back(out[c * 480 + i]);
      }
    } else {
      media::AudioBufferPtr pcm32(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, channels), uint64_t{480});
      ASSERT_TRUE(buffer.Pull(pcm32));
      std::vector<float> interleaved(480 * channels);
      pcm32->ReadFloat(interleaved.data(), channels, false);
      received.insert(received.end(), interleaved.begin(), interleaved.end());
    }
  }
  ASSERT_EQ(received.size(), 40u * 480 * channels);
  for (uint64_t i = 0; i < 40u * 480; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      const float expected = i < 960 ? 0.0f : float(i - 960 + 100000 * c);
      ASSERT_EQ(received[i * channels + c], expected) << i << " " << c;
    }
  }
  // A 16-bit caller buffer is converted.
  media::AudioBufferPtr pcm16(media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, channels), uint64_t{480});
  EXPECT_TRUE(buffer.Pull(pcm16));
  EXPECT_EQ(pcm16->GetNumFrames(), 480u);
}

TEST_F(BypassStretchBufferTest, FillStatisticCoversTheLastSecondPulled) {
  BypassStretchBuffer buffer(_registry, _labels, Setup48k(20, 100, 44100, 1));
  EXPECT_EQ(buffer.GetTargetFrames(), 882u);
  std::vector<float> samples(441, 0.25f);
  std::vector<float> out(441);
  // 441 frames at 44.1 kHz count 441 / 44 = 10 ms: 100 pulls make 1000 ms, the 101st passes it.
  for (int i = 0; i < 100; ++i) {
    uint64_t frames = 441;
    buffer.Push(samples.data(), frames);
    ASSERT_TRUE(buffer.Pull(out.data(), frames));
  }
  EXPECT_EQ(buffer.GetFillStatistics().steps, 100u);
  EXPECT_EQ(buffer.GetFillStatistics().maximum, 882.0);
  uint64_t frames = 441;
  buffer.Push(samples.data(), frames);
  ASSERT_TRUE(buffer.Pull(out.data(), frames));
  EXPECT_EQ(buffer.GetFillStatistics().steps, 1u);

  // A server-given size beyond ten seconds is bounded.
  BypassStretchBuffer huge(_registry, _labels, Setup48k(20, 4000000));
  EXPECT_EQ(huge.GetCapacityFrames(), 480000u);
  EXPECT_TRUE(_log.Log().HasLine(L"Rx.Bypass: Stretch buffer size changed to 10000 ms."));
}

}  // namespace
}  // namespace Media
