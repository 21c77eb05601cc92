// The stretch sender: the ratio reaches the resampler once per change, the stream shortens by
// the ratio, stereo float arrays are interleaved before resampling and mono is not, and what the
// stream cannot take produces no packet.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media/buffers/audio_buffer.h"
#include "media/dsp/resample/audio_resampler_direct.h"
#include "rtpgraph/send/rtp_soxr_stretch_sender.h"
#include "support/sender_fixture.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;

// The stretch sender's own Bezier resampler, watched.
struct Watch {
  // Counts each SetIoRatio call, whatever ratio it carries, so a repeated ratio that was passed on
  // would show here.
  int ratioChanges = 0;
  // Sums over all passes; their difference is what the resampler still holds back.
  uint64_t used = 0;
  uint64_t produced = 0;
  int passes = 0;
  // Kept for its address alone, to tell whether the caller's own array reached the resampler. The
  // values are copied to firstSamples, since the input may be overwritten later.
  const float* firstInput = nullptr;
  std::vector<float> firstSamples;
};

// Passes every call on to the real resampler, so the sender under test gets real output, and notes
// in the Watch what went through.
class WatchedResampler : public dsp::IAudioResamplerDirect {
 public:
  explicit WatchedResampler(Watch& watch) : _watch(watch), _inner(dsp::CreateStretchSenderResampler(0)) {}
  bool Init(double inRate, double outRate, uint32_t channels, bool variableRate, uint64_t quality) override {
    return _inner->Init(inRate, outRate, channels, variableRate, quality);
  }
  bool Process(const float* in, uint64_t inFrames, uint64_t& inUsed, float* out, uint64_t outFrames,
               uint64_t& outProduced) override {
    // Only the first pass is recorded, and it must bring at least four floats: two stereo frames
    // or four mono ones. Assigning a fresh Watch sets passes to 0 and arms the recording again.
    if (_watch.passes++ == 0) {
      _watch.firstInput = in;
      _watch.firstSamples.assign(in, in + 4);
    }
    // inUsed and outProduced are results of this call, so the sums can only be taken after it.
    const bool ok = _inner->Process(in, inFrames, inUsed, out, outFrames, outProduced);
    _watch.used += inUsed;
    _watch.produced += outProduced;
    return ok;
  }
  void SetIoRatio(double ratio, uint64_t slewFrames) override {
    ++_watch.ratioChanges;
    _inner->SetIoRatio(ratio, slewFrames);
  }
  void Clear() override { _inner->Clear(); }

 private:
  // A reference to the fixture's watch, which outlives the senders local to each test. Resetting
  // it by assignment keeps the reference valid.
  Watch& _watch;
  std::unique_ptr<dsp::IAudioResamplerDirect> _inner;
};

class RtpSoxrStretchSenderTest : public rtp_graph_test::SenderFixture {
 protected:
  std::unique_ptr<Network::RtpSoxrStretchSender> Make(uint32_t channels) {
    // The sender owns the resampler; the test sees it only through the fixture's watch.
    auto sender = std::make_unique<Network::RtpSoxrStretchSender>(registry, metrics::Labels{}, L"Stretch", *loop,
                                                                  std::make_unique<WatchedResampler>(watch));
    EXPECT_TRUE(sender->Init(Setup(AudioFormat(AudioCodecType::PCM16Fixed, 48000, channels))).IsOk());
    return sender;
  }

  // 10 ms of the index pattern as one float array per channel.
  void WriteArrays(Network::RtpSoxrStretchSender& sender, uint32_t channels, uint64_t firstFrame = 0) {
    const std::vector<float> interleaved = rtp_graph_test::IndexFrames(firstFrame, 480, channels);
    // The arrays live in the fixture, not on the stack, because tests compare their values and
    // addresses after the write has returned.
    planes.assign(channels, std::vector<float>(480));
    for (uint64_t n = 0; n < 480; ++n) {
      // For stereo, frame 1 of channel 1 comes from interleaved[3].
      for (uint32_t c = 0; c < channels; ++c) planes[c][n] = interleaved[n * channels + c];
    }
    std::vector<const float*> arrays;
    for (const auto& plane : planes) arrays.push_back(plane.data());
    sender.Write(std::span<const float* const>(arrays), 480);
  }

  Watch watch;
  std::vector<std::vector<float>> planes;
};

TEST_F(RtpSoxrStretchSenderTest, TheResamplerHearsOfEachRatioChangeOnce) {
  auto sender = Make(2);
  WriteArrays(*sender, 2);
  EXPECT_EQ(watch.ratioChanges, 0);  // 1.0 from the start
  sender->SetRatio(1.0001, 32);
  WriteArrays(*sender, 2);
  sender->SetRatio(1.0001, 32);
  WriteArrays(*sender, 2);
  EXPECT_EQ(watch.ratioChanges, 1);
  // Ratios no resampler can run at are ignored.
  for (double ratio : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // A write follows each ratio, so that one wrongly kept would have its chance to reach the
    // resampler.
    sender->SetRatio(ratio, 32);
    WriteArrays(*sender, 2);
  }
  EXPECT_EQ(watch.ratioChanges, 1);
  EXPECT_DOUBLE_EQ(sender->GetAppliedRatio(), 1.0001);
}

TEST_F(RtpSoxrStretchSenderTest, TheStreamShortensByTheRatio) {
  // The resampler keeps a few frames of history back: what it holds at 1.0 it holds at 1.0001.
  const uint64_t writes = 1000;
  const double input = static_cast<double>(writes * 480);
  auto plain = Make(2);
  // The first frame moves on by 480 each time, so the pattern runs through all 480000 frames
  // without a jump.
  for (uint64_t i = 0; i < writes; ++i) WriteArrays(*plain, 2, i * 480);
  const uint64_t held = writes * 480 - watch.produced;
  EXPECT_LE(held, 4u);
  (void)first.Take();

  // The counts must start from zero for the second sender. The first sender's packets were taken
  // out above for the same reason: the last check counts packets.
  watch = Watch{};
  auto stretched = Make(2);
  stretched->SetRatio(1.0001, 32);
  for (uint64_t i = 0; i < writes; ++i) WriteArrays(*stretched, 2, i * 480);
  EXPECT_EQ(watch.used, writes * 480);
  // 480000 / 1.0001 is about 479952, so some 48 frames must be missing; one frame of tolerance
  // still tells this from a ratio that was never applied.
  EXPECT_NEAR(static_cast<double>(watch.produced + held), input / 1.0001, 1.0);
  // What was produced left in packets of 1420 bytes, 355 frames; the rest waits in the next one.
  EXPECT_EQ(first.Take().size(), watch.produced / 355);
}

TEST_F(RtpSoxrStretchSenderTest, StereoArraysAreInterleavedFirstMonoIsResampledInPlace) {
  {
    auto stereo = Make(2);
    WriteArrays(*stereo, 2);
    ASSERT_EQ(watch.firstSamples.size(), 4u);
    EXPECT_EQ(watch.firstSamples[0], planes[0][0]);
    EXPECT_EQ(watch.firstSamples[1], planes[1][0]);
    // Index 2 is the second frame of channel 0, which shows that samples alternate by channel and
    // do not follow one another array by array.
    EXPECT_EQ(watch.firstSamples[2], planes[0][1]);
    EXPECT_EQ(watch.firstSamples[3], planes[1][1]);
  }
  watch = Watch{};
  auto mono = Make(1);
  WriteArrays(*mono, 1);
  // The same address means that no copy was made on the way.
  EXPECT_EQ(watch.firstInput, planes[0].data());
}

TEST_F(RtpSoxrStretchSenderTest, WhatTheStreamCannotTakeProducesNoPacket) {
  auto sender = Make(2);
  std::vector<float> mono(4800, 0.25f);
  const auto monoFormat = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 48000, 1);
  sender->Write(media::AudioBufferPtr::FromFloat(monoFormat, mono.data(), 4800, 4800));
  // The data and length are fine; only the number of arrays does not match the two channels.
  std::vector<const float*> three{mono.data(), mono.data(), mono.data()};
  sender->Write(std::span<const float* const>(three), 480);
  EXPECT_EQ(watch.passes, 0);
  EXPECT_TRUE(first.Take(std::chrono::milliseconds(10)).empty());
  // A 16-bit buffer of the stream's channels is converted and goes out.
  std::vector<int16_t> pcm(2 * 4800, 1000);
  const auto pcmFormat = std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, 48000, 2);
  // The sizes are in bytes: 9600 samples of two bytes each.
  sender->Write(media::AudioBufferPtr(pcmFormat, pcm.data(), pcm.size() * 2, pcm.size() * 2));
  // 4800 frames would fill 13 packets of 355 frames, so nine is a loose lower bound.
  EXPECT_GE(first.Take().size(), 9u);
}

TEST_F(RtpSoxrStretchSenderTest, InitRefusesWhatItCannotSize) {
  // Built directly, because Make() expects Init to succeed.
  Network::RtpSoxrStretchSender sender(registry, {}, L"Stretch", *loop);
  auto noLength = Setup(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2), std::nullopt);
  ErrInfo result = sender.Init(noLength);
  EXPECT_FALSE(result.IsOk());
  result.MarkHandled();
  ErrInfo invalid = sender.Init(Setup(AudioFormat()));
  EXPECT_EQ(invalid.GetErrorText(), L"Invalid audio format");
  invalid.MarkHandled();
}

}  // namespace
