// The bypass stretch buffer: pre-roll of silence, refusals, trimming on overflow, emptying on
// underflow, the sample path bit for bit, and its fill statistic.
#include "rtpgraph/stretch_buffer/bypass_stretch_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/metrics/registry.h"
#include "foundation/time/clock.h"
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

// A peer's packets that are refused, overflow or underflow the buffer one by one, for ten
// seconds: about one line a second of each, with the count of those left out since the last.
TEST_F(BypassStretchBufferTest, AFloodOfRefusalsOverflowsAndUnderflowsLogsAboutOneLineASecond) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  BypassStretchBuffer buffer(_registry, _labels, Setup48k(20, 100, 48000, 1));
  std::vector<float> samples = Planar(0, 9600, 1);
  std::vector<float> out(9600);
  for (int i = 0; i < 1000; ++i) {
    clock.AdvanceMs(10);
    uint64_t frames = 4801;  // beyond the capacity: refused
    buffer.Push(samples.data(), frames);
    frames = 4801;
    buffer.Pull(out.data(), frames);
    for (int push = 0; push < 2; ++push) {  // the second does not fit beside the first: an overflow
      frames = 4800;
      buffer.Push(samples.data(), frames);
    }
    frames = 4800;  // all it holds
    buffer.Pull(out.data(), frames);
    frames = 480;  // from the empty store: an underflow
    buffer.Pull(out.data(), frames);
  }
  for (const wchar_t* line : {L"Rx.Bypass: Trying to push 4801 samples with max capacity of 4800 samples.",
                              L"Rx.Bypass: Trying to pull 4801 samples with max capacity of 4800 samples.",
                              L"Rx.Bypass: Total overflow", L"Rx.Bypass: Total underflow"}) {
    SCOPED_TRACE(std::wstring(line));
    EXPECT_GE(_log.Log().CountContaining(line), 9u);
    EXPECT_LE(_log.Log().CountContaining(line), 11u);
    EXPECT_TRUE(_log.Log().HasLine(std::wstring(line) + L" (99 more left out)"));
  }
}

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

  // Does not fit beside the pre-roll: a push of at least twice the target keeps none of it;
  // stored, false.
  frames = 4800;
  EXPECT_FALSE(buffer.Push(samples.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 4800u);
  EXPECT_TRUE(_log.Log().HasLine(L"Rx.Bypass: Total overflow"));
  // An overflow trims to the target less half the push first.
  frames = 480;
  EXPECT_FALSE(buffer.Push(samples.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 720u + 480u);

  // A pull of exactly what is stored empties it without an underflow: nothing is pre-filled.
  std::vector<float> out(1200 * 2);
  frames = 1200;
  EXPECT_TRUE(buffer.Pull(out.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 0u);
  frames = 480;
  EXPECT_TRUE(buffer.Push(samples.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 480u);
  // A pull that finds too little: the next push pre-fills and says so.
  frames = 960;
  EXPECT_FALSE(buffer.Pull(out.data(), frames));
  frames = 480;
  EXPECT_FALSE(buffer.Push(samples.data(), frames));
  EXPECT_EQ(buffer.GetSize(), 720u + 480u);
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

// 10 ms packets into a 15 ms target in 30 ms, pulled every 10 ms by a device that started first
// (it empties the pre-roll): after the first packet the stream comes out whole while one packet
// at a time comes before the pull it was meant for or after the next pull. A sender that answers
// the device's own packets, as in loop-back, sends just after the pulls, so either can happen
// on any tick.
TEST_F(BypassStretchBufferTest, APacketOnEitherSideOfItsPullLosesNothing) {
  struct Case {
    const char* name;
    const char* events;  // P: a packet pushed, T: a device pull
  };
  const Case cases[] = {
      {"in step", "PTPTPTPTPTPT"},
      {"packets before their pulls", "PTPPTTPTPPTTPPTTPT"},
      {"packets after the next pull", "PTTPPTTPPTTPPT"},
      {"both", "PTPPTTPTTPPTPPTTTPPT"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    metrics::Registry registry;
    BypassStretchBuffer buffer(registry, _labels, Setup48k(15, 30, 48000, 1));
    std::vector<float> out(480);
    std::vector<float> played;
    uint64_t frames = 480;
    EXPECT_TRUE(buffer.Pull(out.data(), frames));  // the pre-roll
    EXPECT_FALSE(buffer.Pull(out.data(), frames));
    uint64_t pushed = 1;
    for (const char* event = each.events; *event != 0; ++event) {
      frames = 480;
      if (*event == 'P') {
        const std::vector<float> packet = Planar(pushed, 480, 1);
        const bool ok = buffer.Push(packet.data(), frames);
        EXPECT_EQ(ok, pushed != 1) << event - each.events;  // only the first one pre-fills
        pushed += 480;
      } else {
        EXPECT_TRUE(buffer.Pull(out.data(), frames)) << event - each.events;
        played.insert(played.end(), out.begin(), out.end());
      }
    }
    const auto first = std::find_if(played.begin(), played.end(), [](float v) { return v != 0; });
    ASSERT_NE(first, played.end());
    for (auto it = first; it != played.end(); ++it) ASSERT_EQ(*it, float(it - first + 1)) << it - played.begin();
  }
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
