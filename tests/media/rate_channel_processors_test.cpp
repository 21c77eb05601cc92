// The stream resampler and the channel mixer.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/processors/processor_factories.h"
#include "support/media_test_support.h"
#include "support/scripted_source.h"

namespace media {
namespace {

using T = AudioCodecType;

// Feeds hand-built audio buffers through a stream resampler or channel mixer and checks the
// samples, timestamps, formats and end marks that come out. A test queues buffers on the shared
// scripted source, then pulls with GetMediaData, and the connected processor takes its input from
// that queue. The queue has to be filled before the pull, and assigning to it discards whatever an
// earlier step left. Buffers tagged with the shared stream descriptor are the ones the processor
// works on.
class RateChannelProcessorsTest : public MediaLibraryTest {
 protected:
  // The samples are given interleaved even when the type is planar. Their number should be a
  // multiple of the channel count, as the division drops a partial frame.
  MediaBuffer Buffer(const std::vector<float>& interleaved, uint32_t channels, uint32_t rate, int64_t timestamp,
                     T type = T::PCM32Float) {
    const uint64_t frames = interleaved.size() / channels;
    AudioBufferPtr audio(std::make_shared<AudioFormat>(type, rate, channels), frames);
    audio->WriteFloat(interleaved.data(), frames, channels, false);
    audio->SetTimestamp(timestamp);
    return MediaBuffer(audio, _main);
  }
  // Converts whatever type the buffer holds to interleaved floats, so tests compare values in one
  // form. The buffer must hold audio.
  static std::vector<float> Read(const MediaBuffer& buffer) {
    std::vector<float> samples(buffer.Audio->GetNumFrames() * buffer.Audio->GetNumChans());
    buffer.Audio->ReadFloat(samples.data(), buffer.Audio->GetNumChans(), false);
    return samples;
  }
  std::shared_ptr<IAudioStreamChannelMixer> Mixer(uint32_t in, uint32_t out, T type = T::PCM32Float) {
    auto mixer = CreateAudioStreamChannelMixer(1);
    mixer->SetStreamDesc(_main, MediaType::Audio);
    mixer->SetAudioOutputType(type, _main);
    mixer->Configure(in, out, 48000);
    mixer->Connect(_source);
    return mixer;
  }
  std::vector<float> Mix(uint32_t in, uint32_t out, const std::vector<float>& input) {
    auto mixer = Mixer(in, out);
    // The non-zero timestamp shows that the mixer carries the input's time over rather than
    // stamping zero.
    _source->buffers = {Buffer(input, in, 48000, 7)};
    MediaBuffer buffer;
    mixer->GetMediaData(buffer);
    EXPECT_TRUE(buffer.Audio);
    // The failure is already recorded; returning here avoids a null dereference. ASSERT_TRUE would
    // not compile in a function that returns a value.
    if (!buffer.Audio) return {};
    EXPECT_EQ(buffer.Audio->GetNumChans(), out);
    EXPECT_EQ(buffer.Audio->GetTimestamp(), 7);
    return Read(buffer);
  }

  const MediaStreamDescPtr _main = std::make_shared<MediaStreamDesc>(L"main");
  const std::shared_ptr<ScriptedSource> _source = std::make_shared<ScriptedSource>();
};

TEST_F(RateChannelProcessorsTest, ResamplerHandsOnWholeBuffersStampedAtTheOutputRate) {
  auto resampler = CreateAudioStreamResampler();
  resampler->SetStreamDesc(_main, MediaType::Audio);
  EXPECT_EQ(resampler->SetAudioOutputType(T::PCM32Float, _main), T::PCM32Float);
  EXPECT_TRUE(resampler->Configure(2, 48000, 44100));
  // The refused call leaves the earlier set-up in force: the output below is still at 44100 Hz.
  EXPECT_FALSE(resampler->Configure(2, 0, 48000));
  // Zero selects the default size, and the call returns the size in effect.
  EXPECT_EQ(resampler->SetFramesPerBuffer(0, _main), 1024u);
  resampler->Connect(_source);
  const MediaBuffer other(AudioBufferPtr(std::make_shared<AudioFormat>(T::PCM16Fixed, 8000, 1), uint64_t{3}),
                          std::make_shared<MediaStreamDesc>(L"other"));
  for (int i = 0; i < 10; ++i) {
    // Each 960-frame buffer becomes 882 frames at 44100 Hz, and the first timestamp, 48000, is one
    // second, so it becomes 44100.
    _source->buffers.push_back(Buffer(std::vector<float>(2 * 960, 0.25f), 2, 48000, 48000 + 960 * i));
    // Two buffers give at most 1764 output frames, enough for one buffer of 1024 but not two. The
    // foreign buffer is therefore met while converted frames are still waiting.
    if (i == 1) _source->buffers.push_back(other);
  }
  MediaBuffer buffer;
  resampler->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 44100);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 1024u);
  EXPECT_EQ(buffer.Audio->GetSampleFreq(), 44100u);
  EXPECT_EQ(GetStreamName(buffer.Stream), L"main");
  resampler->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio, other.Audio);  // another stream's buffer passes at once
  resampler->GetMediaData(buffer);
  // The foreign buffer in between leaves the count of output frames undisturbed.
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 44100 + 1024);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 1024u);
  // A buffer of another channel count sets the engine up for it rather than being read as two.
  _source->buffers = {Buffer(std::vector<float>(4096, 0.25f), 1, 48000, 0)};
  resampler->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetNumChans(), 1u);
}

TEST_F(RateChannelProcessorsTest, ResamplerDrainsAtTheEndOfTheData) {
  auto resampler = CreateAudioStreamResampler();
  resampler->SetStreamDesc(_main, MediaType::Audio);
  resampler->SetAudioOutputType(T::PCM32Float, _main);
  resampler->Configure(1, 48000, 44100);
  resampler->SetFramesPerBuffer(256, _main);
  resampler->Connect(_source);
  MediaBuffer endOfData;
  endOfData.Stream = _main;
  endOfData.EndOfData = true;
  // Ten buffers of 960 frames from `start`, then the end of the data.
  const auto queueStream = [&](int64_t start) {
    for (int i = 0; i < 10; ++i) {
      _source->buffers.push_back(Buffer(std::vector<float>(960, 0.25f), 1, 48000, start + 960 * i));
    }
    _source->buffers.push_back(endOfData);
  };
  queueStream(0);
  // Every frame at the output rate (9600 * 44100 / 48000), the last buffer shorter, then the mark.
  MediaBuffer buffer;
  int64_t next = 0;
  // The end mark carries no audio, so it ends the loop and stays in the variable for the check
  // below.
  for (resampler->GetMediaData(buffer); buffer.Audio; resampler->GetMediaData(buffer)) {
    EXPECT_EQ(buffer.Audio->GetTimestamp(), next);
    // Only an upper bound holds: 34 full buffers make 8704 frames, leaving 116 of the 8820 for the
    // last.
    EXPECT_LE(buffer.Audio->GetNumFrames(), 256u);
    next = buffer.Audio->GetEndTimestamp().Samples;
  }
  EXPECT_EQ(next, 8820);
  EXPECT_TRUE(buffer.EndOfData);
  // A stream reset (as by a seek) while drained frames wait: none of them comes after it.
  queueStream(0);
  while (!_source->buffers.empty()) resampler->GetMediaData(buffer);
  // The end mark has left the queue, yet this pull still returned audio, so the reset happens in
  // the middle of draining.
  ASSERT_TRUE(buffer.Audio);
  resampler->Reset();
  queueStream(96000);
  // 96000 * 44100 / 48000 = 88200. A leftover frame from before the reset would carry a stamp
  // below 8820 and fail the first comparison.
  next = 88200;
  for (resampler->GetMediaData(buffer); buffer.Audio; resampler->GetMediaData(buffer)) {
    EXPECT_EQ(buffer.Audio->GetTimestamp(), next);
    next = buffer.Audio->GetEndTimestamp().Samples;
  }
  EXPECT_EQ(next, 88200 + 8820);
  EXPECT_TRUE(buffer.EndOfData);
  // Input after the end starts the engine afresh.
  queueStream(0);
  resampler->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 0);
}

TEST_F(RateChannelProcessorsTest, ResamplerSampleTypes) {
  auto resampler = CreateAudioStreamResampler();
  resampler->SetStreamDesc(_main, MediaType::Audio);
  // Undefined as the result means the type was refused, here a planar one.
  EXPECT_EQ(resampler->SetAudioOutputType(T::PCM16FixedP, _main), T::Undefined);
  EXPECT_EQ(resampler->SetAudioOutputType(T::Undefined, _main), T::Undefined);
  EXPECT_EQ(resampler->SetAudioOutputType(T::PCM24Fixed, _main), T::PCM24Fixed);
  resampler->Configure(1, 16000, 32000);
  resampler->Connect(_source);
  for (int i = 0; i < 4; ++i) {
    _source->buffers.push_back(Buffer(std::vector<float>(1000, 0.5f), 1, 16000, 0, T::PCM24Fixed));
  }
  MediaBuffer buffer;
  resampler->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetCodecType(), T::PCM24Fixed);
  const std::vector<float> samples = Read(buffer);
  EXPECT_NEAR(samples.back(), 0.5f, 1e-3);  // past the engine's start-up, a steady level
}

TEST_F(RateChannelProcessorsTest, MixerMatrices) {
  EXPECT_EQ(Mix(2, 1, {0.5f, -0.5f, 1.0f, 0.5f}), (std::vector<float>{0.0f, 0.75f}));
  EXPECT_EQ(Mix(1, 2, {0.25f, -0.5f}), (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f}));
  // Channels three to five share one level and the sixth differs, so the expected sums, 0.3121 and
  // 0.4121, show that the sixth adds nothing.
  const std::vector<float> six = Mix(6, 2, {0.1f, 0.2f, 0.3f, 0.3f, 0.3f, 0.9f});
  ASSERT_EQ(six.size(), 2u);
  EXPECT_NEAR(six[0], 0.1 + 0.707 * 0.3, 1e-6);
  EXPECT_NEAR(six[1], 0.2 + 0.707 * 0.3, 1e-6);
  // With no matrix for this pair, channels keep their positions: surplus ones are dropped, and
  // missing ones are silent in the next case.
  EXPECT_EQ(Mix(4, 2, {0.1f, 0.2f, 0.3f, 0.4f}), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(Mix(2, 4, {0.1f, 0.2f}), (std::vector<float>{0.1f, 0.2f, 0.0f, 0.0f}));
  EXPECT_EQ(Mix(3, 3, {0.1f, 0.2f, 0.3f}), (std::vector<float>{0.1f, 0.2f, 0.3f}));
}

TEST_F(RateChannelProcessorsTest, MixerIntoIntegersAndFromPlanar) {
  auto mixer = Mixer(2, 1, T::PCM16Fixed);
  // Passing Undefined only asks; the output below is still 16-bit.
  EXPECT_EQ(mixer->SetAudioOutputType(T::Undefined, _main), T::PCM32Float);  // the working type
  _source->buffers = {Buffer({0.5f, 0.25f, 0.0f, 0.25f}, 2, 48000, 0, T::PCM32FloatP)};
  MediaBuffer buffer;
  mixer->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetCodecType(), T::PCM16Fixed);
  // Reads the stored integers directly. The frame means are 0.375 and 0.125, which times 32768
  // give 12288 and 4096.
  const auto* samples = reinterpret_cast<const int16_t*>(buffer.Audio->GetData());
  // The planes hold (0.5, 0.0) and (0.25, 0.25).
  EXPECT_EQ(samples[0], 12288);
  EXPECT_EQ(samples[1], 4096);
}

TEST_F(RateChannelProcessorsTest, MixerConfiguration) {
  auto mixer = CreateAudioStreamChannelMixer(1);
  mixer->SetStreamDesc(_main, MediaType::Audio);
  EXPECT_EQ(mixer->SetAudioOutputType(T::PCM16FixedM, _main), T::Undefined);
  EXPECT_EQ(mixer->SetAudioOutputType(T::PCM32Float, _main), T::PCM32Float);
  mixer->Connect(_source);
  // Without an output channel count nothing can come out.
  _source->buffers = {Buffer({0.1f, 0.2f}, 2, 48000, 0)};
  MediaBuffer buffer;
  mixer->GetMediaData(buffer);
  EXPECT_TRUE(buffer.IsEmpty());
  // The rate and input channels come from the first buffer; a later count reconfigures.
  EXPECT_TRUE(mixer->Configure(0, 2, 0));
  _source->buffers = {Buffer({0.1f, 0.2f}, 2, 44100, 0), Buffer({0.4f}, 1, 44100, 1)};
  mixer->GetMediaData(buffer);
  EXPECT_EQ(Read(buffer), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(buffer.Audio->GetSampleFreq(), 44100u);
  // The mono sample is copied to both outputs, as the output count stays at two.
  mixer->GetMediaData(buffer);
  EXPECT_EQ(Read(buffer), (std::vector<float>{0.4f, 0.4f}));
  // Masks hold 32 channels: 40 down to 2 is refused, 40 to 1 and 40 to 40 are not.
  std::vector<float> forty(40, 0.5f);
  EXPECT_TRUE(Mix(40, 1, forty) == std::vector<float>{0.5f});
  EXPECT_EQ(Mix(40, 40, forty), forty);
  // Mix expects audio to come out, so the refused case pulls from the mixer directly.
  auto wide = Mixer(40, 2);
  _source->buffers = {Buffer(forty, 40, 48000, 0)};
  // The variable still holds the previous result, so an empty one shows that the pull cleared it.
  wide->GetMediaData(buffer);
  EXPECT_TRUE(buffer.IsEmpty());
}

}  // namespace
}  // namespace media
