// The channels stretch buffer: planes to the right channels, conversion of other layouts, the
// per-channel slots and the size range.
#include "rtpgraph/stretch_buffer/channels_stretch_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "foundation/time/clock.h"
#include "foundation/metrics/registry.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "support/counting_debug_log.h"

namespace Media {
namespace {

// Ten milliseconds at the 48000 Hz that Record sets; each block that ThroughTheStart pushes or
// pulls has this length.
constexpr uint64_t kFrames = 480;

// The resampler type is None, and the tests compare what plays with what was pushed by exact float
// equality. A setup that resampled would break those comparisons. The slots test passes 0 for
// `resampleOnPull`, the others keep 1.
Network::RtpStreamSetup Record(uint32_t channels, int32_t resampleOnPull = 1) {
  Network::RtpStreamSetup record;
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, channels);
  record.RecvDelay = 5;
  record.RecvDelayMax = 20;
  record.SyncParams.ResamplerType = ::RtpIoResamplerType::None;
  record.ReceiverSyncMode = ::ReceiverSyncMode::Channels;
  record.ResampleOnPull = resampleOnPull;
  record.Name = L"rx";
  return record;
}

class ChannelsStretchBufferTest : public ::testing::Test {
 protected:
  // Pulls (each channel in turn) and pushes 10 ms at a time, the push 3 ms after the pull, on a
  // manual clock, until the buffer plays; returns the first block each channel played. Every push
  // brings the same block, so what plays is that block from some frame on, and round again.
  std::vector<std::vector<float>> ThroughTheStart(RtpChannelsStretchBuffer& buffer, const std::function<bool()>& push) {
    foundation::ManualClock clock;
    const foundation::ScopedClock scoped(clock);
    const uint64_t channels = buffer.GetChannels().size();
    std::vector<std::vector<float>> got(channels, std::vector<float>(kFrames));
    // The bound is 2 s of manual time: a buffer that never starts fails the test instead of
    // hanging it.
    for (int period = 0; period < 200; ++period) {
      bool playing = false;
      // Every channel is pulled before the verdict, so the returned blocks all belong to one
      // period. Leaving at the first channel that plays would return a stale block for the
      // channels after it.
      for (uint64_t c = 0; c < channels; ++c) {
        // Handed over as an lvalue and set anew for each channel, so whatever one call leaves in
        // it does not reach the next.
        uint64_t frames = kFrames;
        buffer.PullChannel(c, got[c].data(), frames);
        // Silence is all zeros, so one other value means playing. Ramp(0) holds a single zero, at
        // its first frame, and is still noticed.
        playing = playing || std::any_of(got[c].begin(), got[c].end(), [](float x) { return x != 0.0f; });
      }
      if (playing) return got;
      clock.AdvanceMs(3);
      EXPECT_TRUE(push());
      clock.AdvanceMs(7);
    }
    // A function that returns a value cannot use a fatal assertion, so the failure is recorded and
    // the last blocks, all silence, go back to the caller.
    ADD_FAILURE() << "the buffer never played";
    return got;
  }

  // `got` is `block` from one of its frames on, round again.
  static void ExpectRoundFrom(const std::vector<float>& got, const std::vector<float>& block, size_t from) {
    // With `from` 100 and a block of 480, got[379] is matched with block[479] and got[380] with
    // block[0]. A fatal failure leaves this helper only; the calling test goes on.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], block[(from + i) % block.size()]) << i;
  }
  // A value that is not in the block gives block.size(), which ExpectRoundFrom wraps to frame 0,
  // so the comparison then fails at its first sample. The values of a block must differ for the
  // answer to be unique.
  static size_t FrameOf(float value, const std::vector<float>& block) {
    return size_t(std::find(block.begin(), block.end(), value) - block.begin());
  }

  // Whole numbers this small are exact in a float. Ramp(0) covers 0 to 479 and Ramp(480) covers
  // 480 to 959, so a sample tells both its channel and its frame.
  std::vector<float> Ramp(float first) {
    std::vector<float> ramp(kFrames);
    std::iota(ramp.begin(), ramp.end(), first);
    return ramp;
  }

  // Belongs to the fixture and so outlives the buffers, which are locals of the test bodies that
  // hand it to them.
  metrics::Registry _registry;
};

TEST_F(ChannelsStretchBufferTest, NamesLabelsAndSwitchesOfTheChannels) {
  // Must exist before the buffer does: the lines looked for below are written while the buffer is
  // constructed.
  ScopedCountingDebugLog log;
  log.Log().SetLoggingLevel(5);
  Network::RtpStreamSetup record = Record(2);
  record.LogEnabled = true;
  record.RatioTrace = true;
  RtpChannelsStretchBuffer buffer(_registry, record, L"rx");
  ASSERT_EQ(buffer.GetChannels().size(), 2u);
  EXPECT_TRUE(log.Log().HasLine(L"Creating channels stretch buffer: rx"));
  EXPECT_TRUE(log.Log().HasLine(L"Multichannel Duplicate-Delete StretchBuffer created (rx)"));
  for (int c = 0; c < 2; ++c) {
    auto* channel = dynamic_cast<SoxrStretchBuffer*>(buffer.GetChannels()[c].get());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetSetup().Name, L"rx #" + std::to_wstring(c));
    // The stream has two channels, yet each inner buffer is set up as a mono stream of its own.
    EXPECT_EQ(channel->GetSetup().RtpFormat.GetNumChans(), 1u);
    // Channel 0 alone inherits the log and trace switches, so a stream of many channels does not
    // repeat each line per channel.
    EXPECT_EQ(channel->GetSetup().LogEnabled, c == 0);
    EXPECT_EQ(channel->GetSetup().RatioTrace, c == 0);
  }
  EXPECT_TRUE(log.Log().HasLine(L"rx #0.Soxr: Soxr StretchBuffer init OK."));
  EXPECT_FALSE(log.Log().HasLineContaining(L"rx #1.Soxr"));
  // The second channel is silent in the log but still has metrics, under its own device label.
  EXPECT_FALSE(_registry.Collect({{"device_id", "rx #1"}, {"comp_id", "soxr_stretch_buffer"}}).empty());
}

// Each layout a push can come in lands plane by plane on the right channel.
TEST_F(ChannelsStretchBufferTest, PushesOfEveryLayoutReachTheirChannels) {
  const std::vector<float> left = Ramp(0), right = Ramp(kFrames);
  {
    RtpChannelsStretchBuffer buffer(_registry, Record(2), L"rx");
    media::AudioBufferPtr planar(media::AudioFormat(media::AudioCodecType::PCM32FloatP, 48000, 2), kFrames);
    // Plane after plane: 480 samples of the left channel, then 480 of the right. The last argument
    // of WriteFloat is true for this order and false for the interleaved one below.
    std::vector<float> samples = left;
    samples.insert(samples.end(), right.begin(), right.end());
    ASSERT_EQ(planar->WriteFloat(samples.data(), kFrames, 2, true), kFrames);
    const auto got = ThroughTheStart(buffer, [&] { return buffer.Push(planar); });
    // Found on the left channel alone and used for the right one too, so the check also fails if
    // the two channels start at different frames.
    const size_t from = FrameOf(got[0][0], left);
    ExpectRoundFrom(got[0], left, from);
    ExpectRoundFrom(got[1], right, from);  // samples 480 to 959 of the data
  }
  {
    RtpChannelsStretchBuffer buffer(_registry, Record(2), L"rx");
    media::AudioBufferPtr interleaved(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2), kFrames);
    std::vector<float> samples;
    // The order becomes 0, 480, 1, 481 and so on, one left and one right sample per frame.
    for (uint64_t i = 0; i < kFrames; ++i) samples.insert(samples.end(), {left[i], right[i]});
    ASSERT_EQ(interleaved->WriteFloat(samples.data(), kFrames, 2, false), kFrames);
    const auto got = ThroughTheStart(buffer, [&] { return buffer.Push(interleaved); });
    const size_t from = FrameOf(got[0][0], left);
    ExpectRoundFrom(got[0], left, from);
    ExpectRoundFrom(got[1], right, from);
  }
  {
    RtpChannelsStretchBuffer buffer(_registry, Record(1), L"rx");
    media::AudioBufferPtr fixed(media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 1), kFrames);
    auto* data = reinterpret_cast<int16_t*>(fixed->GetData());
    // Full scale is 32768, so 16384 must come out as 0.5.
    for (uint64_t i = 0; i < kFrames; ++i) data[i] = i % 2 == 0 ? 16384 : -16384;
    const auto got = ThroughTheStart(buffer, [&] { return buffer.Push(fixed); });
    // The pattern repeats every two samples and 480 is even, so it runs on unbroken from one
    // pushed block to the next. Only the sign that comes first depends on where playing began.
    ExpectRoundFrom(got[0], {0.5f, -0.5f}, got[0][0] == 0.5f ? 0 : 1);
  }
  {
    // The writer is asked for one channel at a time.
    RtpChannelsStretchBuffer buffer(_registry, Record(2), L"rx");
    const auto got = ThroughTheStart(buffer, [&] {
      uint64_t frames = kFrames;
      return buffer.Push(
          [&](float* destination, const media::SampleCounter& count, const media::SampleCounter& offset,
              dsp::AudioChannelPlacement placement, std::optional<uint64_t> channel) {
            EXPECT_EQ(placement, dsp::AudioChannelPlacement::Channel);
            // Stops before an empty optional is dereferenced. The assertion leaves the lambda
            // only, not the test.
            ASSERT_TRUE(channel.has_value());
            const std::vector<float>& source = *channel == 0 ? left : right;
            // The offset counts from the start of the pushed block. A request for 380 samples at
            // offset 100 would get frames 100 to 479, so a block asked for in pieces is still
            // joined correctly.
            std::copy_n(source.begin() + offset.Samples, count.Samples, destination);
          },
          frames);
    });
    const size_t from = FrameOf(got[0][0], left);
    ExpectRoundFrom(got[0], left, from);
    ExpectRoundFrom(got[1], right, from);
  }
}

TEST_F(ChannelsStretchBufferTest, JoinedPullIntoAnInterleavedBuffer) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  RtpChannelsStretchBuffer buffer(_registry, Record(2), L"rx");
  const std::vector<float> left = Ramp(0), right = Ramp(kFrames);
  std::vector<float> planar = left;
  planar.insert(planar.end(), right.begin(), right.end());
  media::AudioBufferPtr out(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2), kFrames);
  // Taken once and read after every pull, which requires that the storage of `out` stays in place.
  const float* samples = reinterpret_cast<const float*>(out->GetData());
  bool playing = false;
  for (int period = 0; period < 200 && !playing; ++period) {
    EXPECT_TRUE(buffer.Pull(out));  // silence until it plays
    playing = std::any_of(samples, samples + 2 * kFrames, [](float x) { return x != 0.0f; });
    clock.AdvanceMs(3);
    uint64_t frames = kFrames;
    // The block that ended the silence is already in `out`, and the loop is about to end, so
    // nothing more is pushed.
    if (!playing) {
      EXPECT_TRUE(buffer.Push(planar.data(), frames));
    }
    clock.AdvanceMs(7);
  }
  ASSERT_TRUE(playing);
  // Even positions hold the left channel and odd ones the right, so sample 0 gives the left
  // channel's start frame, and the right channel must share it.
  const size_t from = FrameOf(samples[0], left);
  for (size_t i = 0; i < kFrames; ++i) {
    ASSERT_EQ(samples[2 * i], left[(from + i) % kFrames]) << i;
    ASSERT_EQ(samples[2 * i + 1], right[(from + i) % kFrames]) << i;
  }
  EXPECT_FALSE(buffer.Pull(media::AudioBufferPtr()));
}

TEST_F(ChannelsStretchBufferTest, ChannelSlotsAndSizeRange) {
  struct Case {
    // Frames to push into each channel; the number of entries is also the channel count of the
    // buffer.
    std::vector<uint64_t> fills;
    uint64_t smallest, largest;
  } cases[] = {{{5, 3}, 3, 5}, {{3, 5}, 3, 5}, {{5}, 5, 5}};
  for (const Case& c : cases) {
    // Resampling on push: a pushed block is in the store at once.
    RtpChannelsStretchBuffer buffer(_registry, Record(uint32_t(c.fills.size()), 0), L"rx");
    std::vector<float> samples(8);
    for (uint64_t channel = 0; channel < c.fills.size(); ++channel) {
      uint64_t frames = 1;
      buffer.PullChannel(channel, samples.data(), frames);
      frames = c.fills[channel];
      EXPECT_TRUE(buffer.PushChannel(channel, samples.data(), frames));
    }
    const IAsyncStretchBuffer::SizeRange range = buffer.GetSizeRange();
    EXPECT_EQ(range.smallest, c.smallest);
    EXPECT_EQ(range.largest, c.largest);
    // The plain size is that of channel 0, neither the smallest nor the largest: fills {5, 3} give
    // 5 and {3, 5} give 3, while the range is 3 to 5 both times.
    EXPECT_EQ(buffer.GetSize(), c.fills[0]);
  }
  RtpChannelsStretchBuffer stereo(_registry, Record(2), L"rx");
  std::vector<float> samples(8);
  uint64_t frames = 8;
  // Channels 0 and 1 exist, so 2 is the first index out of range. Pointer and count are valid,
  // which leaves the index as the reason for the refusal.
  EXPECT_FALSE(stereo.PullChannel(2, samples.data(), frames));
  EXPECT_FALSE(stereo.PushChannel(2, samples.data(), frames));
  EXPECT_EQ(stereo.GetRatio(), 1.0);
  // Without a ratio other than 1 here, the checks after the sync error would pass even if nothing
  // were reset.
  stereo.SetRatio(2.0);
  stereo.OnSyncError();
  EXPECT_EQ(stereo.GetRatio(), 1.0);
  for (const auto& channel : stereo.GetChannels()) {
    // The cast to a reference throws for a channel of another type, which fails the test.
    EXPECT_EQ(dynamic_cast<SoxrStretchBuffer&>(*channel).GetState(), SoxrBufferState::Filling);
    EXPECT_EQ(channel->GetRatio(), 1.0);
  }
}

}  // namespace
}  // namespace Media
