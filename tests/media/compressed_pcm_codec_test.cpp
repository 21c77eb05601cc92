/*
 * Drives the compressed PCM encoder and decoder, alone and as a pair. Encode gates each channel,
 * zeroes the gated samples in the buffer it was given and passes out frames through
 * OnEncodedFrame: full ones, masked ones holding the open channels alone, or silent ones holding
 * just a sample count. The decoder turns each packet back into samples and fills the channels left
 * out with zeros. Init has to succeed first, since an encoder whose Init was refused consumes
 * nothing. The tests check frame sizes against the byte limit, refusals, malformed packets, and a
 * random round trip compared bit for bit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "convert/element_convert.h"
#include "media/audio_sample_traits.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/compressed_pcm/audio_decoder_sync_compressed_pcm.h"
#include "media/codecs/compressed_pcm/audio_encoder_sync_compressed_pcm.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/memory/aligned_memory_buffer.h"
#include "support/codec_drive.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using test_support::Packet;

constexpr uint32_t kPcmRate = 48000;

// Each call makes its own parameters object, so a test can change the settings of one format
// without touching another. The gate threshold stays at its default; holdMs goes into DelayMs.
AudioFormat CompressedPcmFormat(uint32_t channels, AudioCodecType type = AudioCodecType::PCM16Fixed, uint32_t maxEncodedLength = 1432,
                                uint32_t frameMs = 10, float holdMs = 2000.0f) {
  auto parameters = std::make_shared<CompressedPcmAudioCodecParameters>();
  parameters->PcmCodecType = type;
  parameters->MaxEncodedLength = maxEncodedLength;
  parameters->FrameLengthMs = frameMs;
  parameters->DelayMs = holdMs;
  return AudioFormat(AudioCodecType::CompressedPCM, kPcmRate, channels, parameters);
}

// `frames` frames in which the channels marked loud carry a tone starting at its peak (so that
// the gate opens on the first sample) and the others silence.
std::vector<float> Signal(uint32_t channels, size_t frames, const std::vector<bool>& loud) {
  std::vector<float> samples(frames * channels, 0.0f);
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      if (loud[c]) samples[i * channels + c] = float(0.5 * std::cos(2 * std::numbers::pi * 1000 * double(i) / kPcmRate));
    }
  }
  return samples;
}

struct Frame {
  Packet bytes;
  int64_t samples;
};

// One Encode call over all of `input`; the frames in order.
std::vector<Frame> EncodeOnce(AudioEncoderSyncCompressedPcm& encoder, AudioBuffer& input, uint64_t* encoded = nullptr) {
  std::vector<Frame> frames;
  // The bytes are copied out, so the list does not depend on how long the encoder's pointer stays
  // valid. The callback refers to this call's local list and stays set after the return, so it has
  // to be replaced before the encoder is used again, as the next EncodeOnce does.
  encoder.OnEncodedFrame = [&](const uint8_t* data, uint64_t bytes, int64_t samples) {
    frames.push_back({Packet(data, data + bytes), samples});
  };
  const uint64_t result = encoder.Encode(std::make_shared<AlignedMemoryBuffer>(), input, 0);
  if (encoded != nullptr) *encoded = result;
  return frames;
}

using CompressedPcmCodecTest = MediaLibraryTest;

TEST_F(CompressedPcmCodecTest, FullFrameStopsBeforeTheLimit) {
  AudioEncoderSyncCompressedPcm encoder;
  ASSERT_TRUE(encoder.Init(CompressedPcmFormat(2, AudioCodecType::PCM16Fixed, 1420)));
  // 10 ms at 48 kHz is 480 sample frames.
  EXPECT_EQ(encoder.GetFrameSamples(), 480u);
  EXPECT_EQ(encoder.GetMaxFrameBytes(), 1420u);
  AudioBufferPtr input = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kPcmRate, 2, Signal(2, 480, {true, true}));
  uint64_t encoded = 0;
  const std::vector<Frame> frames = EncodeOnce(encoder, *input, &encoded);
  EXPECT_EQ(encoded, 480u);
  ASSERT_EQ(frames.size(), 2u);
  // 2 + 480 x 2 x 2 = 1922 bytes would be too long: the largest k with 4k + 1 < 1420 is 354.
  EXPECT_EQ(frames[0].samples, 354);
  // Two header bytes and 354 x 4 bytes of samples make 1418; one more sample frame would make 1422
  // and pass the limit of 1420.
  EXPECT_EQ(frames[0].bytes.size(), 1418u);
  EXPECT_EQ(frames[0].bytes[0], 0x05);
  EXPECT_EQ(frames[0].bytes[1], 0x02);
  // The rest of the 480 sample frames, 480 - 354 = 126, goes into a second frame within the same
  // call.
  EXPECT_EQ(frames[1].samples, 126);
  EXPECT_EQ(frames[1].bytes.size(), 2u + 126 * 4);
}

TEST_F(CompressedPcmCodecTest, MaskedAndSilentFrames) {
  AudioEncoderSyncCompressedPcm encoder;
  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(encoder.Init(CompressedPcmFormat(4)));
  ASSERT_TRUE(decoder.Init(CompressedPcmFormat(4)));
  const std::vector<float> signal = Signal(4, 480, {false, false, true, false});
  AudioBufferPtr input = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kPcmRate, 4, signal);
  std::vector<Frame> frames = EncodeOnce(encoder, *input);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].samples, 480);
  // Two header bytes, one mask byte for four channels, and 480 samples of two bytes for the single
  // open channel.
  ASSERT_EQ(frames[0].bytes.size(), 3u + 480 * 2);
  EXPECT_EQ(frames[0].bytes[0], 0x06);
  EXPECT_EQ(frames[0].bytes[1], 4);
  // Channel 2 is bit 2 of the mask, so 0x04.
  EXPECT_EQ(frames[0].bytes[2], 0x04);
  EXPECT_EQ(decoder.GetPacketSamples(frames[0].bytes.data(), frames[0].bytes.size()), 480u);

  // The decoder writes silence into the channels the frame leaves out, over what was there.
  AudioBufferPtr output = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kPcmRate, 4, std::vector<float>(4 * 600, 0.75f));
  ASSERT_EQ(decoder.Decode(test_support::MakePacket(frames[0].bytes), *output, 0), 480u);
  // The buffer held 600 frames before. Decode sets its length to the offset plus what it wrote,
  // here 0 + 480, so the old tail is gone.
  EXPECT_EQ(output->GetNumFrames(), 480u);
  const std::vector<float> decoded = test_support::ReadFloats(*output);
  for (size_t i = 0; i < 480; ++i) {
    ASSERT_EQ(decoded[i * 4 + 0], 0.0f);
    ASSERT_EQ(decoded[i * 4 + 1], 0.0f);
    // The tolerance is one 16-bit step, because the tone was coded as PCM16Fixed.
    ASSERT_NEAR(decoded[i * 4 + 2], signal[i * 4 + 2], 1.0 / 32768);
    ASSERT_EQ(decoded[i * 4 + 3], 0.0f);
  }

  // All gates closed: one four-byte frame announcing 480 sample frames.
  ASSERT_TRUE(encoder.Init(CompressedPcmFormat(2)));
  // A second Init replaces the four-channel setup of the same objects with a two-channel one.
  ASSERT_TRUE(decoder.Init(CompressedPcmFormat(2)));
  AudioBufferPtr silence = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kPcmRate, 2, std::vector<float>(960, 0.0f));
  frames = EncodeOnce(encoder, *silence);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, (Packet{0x07, 0x02, 0x01, 0xE0}));
  AudioBufferPtr pcm16 = test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPcmRate, 2, std::vector<float>(20, 0.5f));
  // Decoding at offset 10 keeps the first 10 frames, which are samples 0 to 19, and ends at 10 +
  // 480 = 490 frames. The output is 16-bit this time, so silence is also checked in a second
  // sample type.
  ASSERT_EQ(decoder.Decode(test_support::MakePacket(frames[0].bytes), *pcm16, 10), 480u);
  EXPECT_EQ(pcm16->GetNumFrames(), 490u);
  const std::vector<float> zeros = test_support::ReadFloats(*pcm16);
  EXPECT_EQ(zeros[19], 0.5f);
  for (size_t i = 20; i < zeros.size(); ++i) ASSERT_EQ(zeros[i], 0.0f) << i;
}

// Encode modifies its input: a closed channel comes back as zeros, while the open one is
// unchanged. The quiet channel holds small non-zero values below the default threshold of -60 dB,
// since true silence could not show that anything was overwritten.
TEST_F(CompressedPcmCodecTest, GatedSamplesAreZeroedInTheCallersBuffer) {
  AudioEncoderSyncCompressedPcm encoder;
  ASSERT_TRUE(encoder.Init(CompressedPcmFormat(2)));
  std::vector<float> signal = Signal(2, 480, {true, false});
  for (size_t i = 0; i < 480; ++i) signal[i * 2 + 1] = (i % 2 ? 1e-5f : -1e-5f);  // -100 dB
  AudioBufferPtr input = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kPcmRate, 2, signal);
  const std::vector<Frame> frames = EncodeOnce(encoder, *input);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes[0], 0x06);  // masked: channel 1 left out
  const std::vector<float> after = test_support::ReadFloats(*input);
  for (size_t i = 0; i < 480; ++i) {
    ASSERT_EQ(after[i * 2], signal[i * 2]);
    ASSERT_EQ(after[i * 2 + 1], 0.0f);
  }
}

// Each of these made the frame loop stand still: it must end and consume everything.
TEST_F(CompressedPcmCodecTest, EncodeAlwaysProgresses) {
  const auto start = std::chrono::steady_clock::now();
  {
    // A four-byte limit cannot carry a four-byte silent frame: one-sample full frames instead.
    AudioEncoderSyncCompressedPcm encoder;
    // Two header bytes and one 16-bit sample fill the four bytes exactly, so 480 samples need 480
    // frames.
    ASSERT_TRUE(encoder.Init(CompressedPcmFormat(1, AudioCodecType::PCM16Fixed, 4)));
    AudioBufferPtr silence = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kPcmRate, 1, std::vector<float>(480, 0.0f));
    uint64_t encoded = 0;
    const std::vector<Frame> frames = EncodeOnce(encoder, *silence, &encoded);
    EXPECT_EQ(encoded, 480u);
    ASSERT_EQ(frames.size(), 480u);
    EXPECT_EQ(frames[0].bytes, (Packet{0x05, 0x01, 0x00, 0x00}));
  }
  {
    // 17 channels and 36 bytes: a masked frame of 16 channels (5 + 32 bytes) never fits.
    AudioEncoderSyncCompressedPcm encoder;
    AudioDecoderSyncCompressedPcm decoder;
    // 36 bytes is the smallest limit for 17 channels of 16 bits: 2 + 17 x 2. A masked frame sends
    // one channel less but needs three mask bytes, 2 + 3 + 16 x 2 = 37, so the encoder has to fall
    // back to full frames of one sample frame each.
    ASSERT_TRUE(encoder.Init(CompressedPcmFormat(17, AudioCodecType::PCM16Fixed, 36)));
    ASSERT_TRUE(decoder.Init(CompressedPcmFormat(17, AudioCodecType::PCM16Fixed, 36)));
    std::vector<bool> loud(17, true);
    loud[16] = false;
    AudioBufferPtr input = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kPcmRate, 17, Signal(17, 480, loud));
    uint64_t encoded = 0;
    const std::vector<Frame> frames = EncodeOnce(encoder, *input, &encoded);
    EXPECT_EQ(encoded, 480u);
    ASSERT_EQ(frames.size(), 480u);
    EXPECT_EQ(frames[0].bytes.size(), 36u);
    AudioBufferPtr output(AudioFormat(AudioCodecType::PCM32Float, kPcmRate, 17), uint64_t{0});
    // The sixth frame is decoded by a decoder that saw none of the earlier ones, so a frame must
    // carry everything needed to read it.
    EXPECT_EQ(decoder.Decode(test_support::MakePacket(frames[5].bytes), *output, 0), 1u);
  }
  {
    AudioEncoderSyncCompressedPcm encoder;
    ASSERT_TRUE(encoder.Init(CompressedPcmFormat(2)));
    AudioBufferPtr three = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kPcmRate, 3, Signal(3, 480, {true, true, true}));
    // The encoder was opened for two channels. Input with three is refused as a whole with a
    // return of 0, both as float and as 16-bit samples.
    EXPECT_EQ(encoder.Encode(std::make_shared<AlignedMemoryBuffer>(), *three, 0), 0u);
    AudioBufferPtr three16 = test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kPcmRate, 3, Signal(3, 480, {true, true, true}));
    EXPECT_EQ(encoder.Encode(std::make_shared<AlignedMemoryBuffer>(), *three16, 0), 0u);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(CompressedPcmCodecTest, InitRefusals) {
  struct Case {
    const char* what;
    AudioFormat format;
  };
  // The format refers to the parameters object rather than holding the settings itself, so a
  // change made through AsCompressedPcm is what Init later reads. Each call starts from a fresh
  // format that Init would accept.
  auto with = [](auto change) {
    AudioFormat format = CompressedPcmFormat(2);
    change(*format.GetCodecParameters()->AsCompressedPcm());
    return format;
  };
  // Encoder and decoder must refuse the same rows. Two channels of 16 bits need at least 2 + 2 x 2
  // = 6 bytes, so a limit of 5 is one too small. A frame of 1001 ms is just past the longest
  // length, as 1000 ms is accepted at the end of this test.
  for (const Case& c : std::vector<Case>{
           {"44.1 kHz", AudioFormat(AudioCodecType::CompressedPCM, 44100, 2, CompressedPcmFormat(2).GetCodecParameters())},
           {"no parameters", AudioFormat(AudioCodecType::CompressedPCM, kPcmRate, 2)},
           {"64-bit samples", with([](CompressedPcmAudioCodecParameters& p) { p.PcmCodecType = AudioCodecType::PCM64Float; })},
           {"frame of 0 ms", with([](CompressedPcmAudioCodecParameters& p) { p.FrameLengthMs = 0; })},
           {"frame above 1 s", with([](CompressedPcmAudioCodecParameters& p) { p.FrameLengthMs = 1001; })},
           {"buffer above a pipe frame", with([](CompressedPcmAudioCodecParameters& p) { p.MaxEncodedLength = 65524; })},
           {"buffer below one sample frame", with([](CompressedPcmAudioCodecParameters& p) { p.MaxEncodedLength = 5; })},
       }) {
    AudioEncoderSyncCompressedPcm encoder;
    AudioDecoderSyncCompressedPcm decoder;
    EXPECT_FALSE(encoder.Init(c.format)) << c.what;
    EXPECT_FALSE(decoder.Init(c.format)) << c.what;
    EXPECT_EQ(encoder.GetMaxFrameBytes(), 0u) << c.what;
  }
  // A threshold the gate refuses leaves the encoder closed; the decoder does not care.
  AudioFormat loudGate = with([](CompressedPcmAudioCodecParameters& p) { p.ThresholdDb = -5; });
  AudioEncoderSyncCompressedPcm encoder;
  AudioDecoderSyncCompressedPcm decoder;
  EXPECT_FALSE(encoder.Init(loudGate));
  EXPECT_TRUE(decoder.Init(loudGate));
  EXPECT_EQ(encoder.GetFrameSamples(), 0u);
  AudioBufferPtr input(AudioFormat(AudioCodecType::PCM32Float, kPcmRate, 2), uint64_t{480});
  // Using an encoder that is not open is allowed and reports 0 frames consumed.
  EXPECT_EQ(encoder.Encode(std::make_shared<AlignedMemoryBuffer>(), *input, 0), 0u);
  // A refused Init does not spoil the object; the same encoder opens with a good format
  // afterwards.
  EXPECT_TRUE(encoder.Init(with([](CompressedPcmAudioCodecParameters& p) { p.FrameLengthMs = 1000; })));
}

// Random gating over every coded type: the decoded audio is the gated input passed through the
// coded type, bit for bit.
TEST_F(CompressedPcmCodecTest, RoundTripEqualsTheGatedInput) {
  // The fixed seed repeats the same draws on each run with a given standard library. The standard
  // leaves the algorithms of the distributions open, so another library may give other signals and
  // other frame counts at the end.
  std::mt19937 rng(2600);
  int kinds[4] = {};
  for (uint32_t channels = 2; channels <= 8; ++channels) {
    for (const AudioCodecType type : {AudioCodecType::PCM16Fixed, AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed,
                                      AudioCodecType::PCM32Float}) {
      const uint32_t bytes = GetAudioSampleTraits(type).BytesPerSample;
      // The draw starts at the smallest limit that still holds one sample frame, so some runs
      // split the audio into many small frames.
      const uint32_t limit = std::uniform_int_distribution<uint32_t>(channels * bytes + 2, 1432)(rng);
      // The whole signal lasts 12000 / 48000 s = 250 ms. With the default hold of 2000 ms a gate
      // that had opened would not close again within it, so the hold is cut to 5 ms.
      const AudioFormat format = CompressedPcmFormat(channels, type, limit, 10, 5.0f);
      AudioEncoderSyncCompressedPcm encoder;
      AudioDecoderSyncCompressedPcm decoder;
      ASSERT_TRUE(encoder.Init(format));
      ASSERT_TRUE(decoder.Init(format));

      // Bursts of noise (-66 to -26 dB) and silence of random lengths in every channel, and 125 ms
      // of silence in all of them (long enough for the level detector to fall below -60 dB).
      const size_t frames = 12000;
      std::vector<float> signal(frames * channels, 0.0f);
      std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
      for (uint32_t c = 0; c < channels; ++c) {
        for (size_t i = 0; i < frames;) {
          const size_t length = std::uniform_int_distribution<size_t>(20, 2000)(rng);
          const bool loud = rng() % 2 == 0;
          const float level = std::uniform_real_distribution<float>(0.001f, 0.05f)(rng);
          for (size_t k = i; k < std::min(frames, i + length); ++k) {
            // Frames 5000 to 10999 are silent whatever was drawn, which gives all gates time to be
            // closed at once and so makes silent frames possible.
            signal[k * channels + c] = loud && (k < 5000 || k >= 11000) ? level * noise(rng) : 0.0f;
          }
          i += length;
        }
      }

      std::vector<Packet> packets;
      encoder.OnEncodedFrame = [&](const uint8_t* data, uint64_t count, int64_t) { packets.emplace_back(data, data + count); };
      std::vector<float> gated;
      const auto output = std::make_shared<AlignedMemoryBuffer>();
      for (size_t pos = 0; pos < frames;) {
        // Slices of 1 to 2 frames, so that the last frame of most calls is short; none shorter
        // than a frame, which Encode refuses.
        size_t count = std::uniform_int_distribution<size_t>(480, 960)(rng);
        // If what would be left after this slice is less than 480 frames, the slice takes it all.
        // With 1000 left and 600 drawn, 400 would remain, so all 1000 go in; the last slice can
        // thus reach 1439 frames.
        if (frames - pos < count + 480) count = frames - pos;
        AudioBufferPtr slice = test_support::MakePcmBuffer(
            AudioCodecType::PCM32Float, kPcmRate, channels,
            std::vector<float>(signal.begin() + pos * channels, signal.begin() + (pos + count) * channels));
        // The return value counts consumed sample frames and must cover the whole slice, including
        // a short last frame.
        ASSERT_EQ(encoder.Encode(output, *slice, 0), count);
        // Read back after Encode, because by now the gate has zeroed the closed stretches in the
        // slice. This is the signal the decoder has to reproduce.
        const std::vector<float> after = test_support::ReadFloats(*slice);
        gated.insert(gated.end(), after.begin(), after.end());
        pos += count;
      }

      // What the coded type keeps of the gated input.
      std::vector<uint8_t> coded(gated.size() * bytes);
      std::vector<float> expected(gated.size());
      const auto& traits = GetAudioSampleTraits(type);
      // Converting to the coded type and back applies the same rounding that the codec applies,
      // which is why the comparison below can ask for equal floats instead of allowing a
      // tolerance.
      ASSERT_TRUE(convert::ConvertSamplesFromFloat32(coded.data(), int32_t(traits.BitsPerSample), traits.IsFloat,
                                                     gated.data(), frames, channels));
      ASSERT_TRUE(convert::ConvertSamplesToFloat32(expected.data(), coded.data(), frames, channels,
                                                   int32_t(traits.BitsPerSample), traits.IsFloat));
      const AudioBufferPtr decoded =
          test_support::DecodeAll(decoder, packets, AudioCodecType::PCM32Float, kPcmRate, channels, 0);
      ASSERT_EQ(test_support::ReadFloats(*decoded), expected) << channels << " channels, type " << ToInt(type);
      // The two lowest bits of the first byte are the kind: 1 full, 2 masked, 3 silent. The tally
      // proves that the random signals reached all three paths.
      for (const Packet& packet : packets) ++kinds[packet[0] & 3];
    }
  }
  // Every kind of frame was made.
  EXPECT_GT(kinds[1], 100);
  EXPECT_GT(kinds[2], 100);
  EXPECT_GT(kinds[3], 50);
}

TEST_F(CompressedPcmCodecTest, MalformedPacketsDecodeToNothing) {
  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(decoder.Init(CompressedPcmFormat(2)));
  struct Case {
    const char* what;
    Packet bytes;
  };
  // The first byte is the sample code times 4 plus the kind, so 0x15 is code 5 in a full frame.
  // The decoder is open for two channels of 16 bits: mask 0x04 selects channel 2, which does not
  // exist, and the three bytes after mask 0x01 are one and a half samples.
  for (const Case& c : std::vector<Case>{
           {"empty", {}},
           {"one byte", {0x05}},
           {"kind 0", {0x04, 0x02, 0, 0, 0, 0}},
           {"sample code 5", {0x15, 0x02, 0, 0, 0, 0}},
           {"sample code 0", {0x01, 0x02, 0, 0, 0, 0}},
           {"no channels", {0x05, 0x00, 0, 0, 0, 0}},
           {"full without samples", {0x05, 0x02}},
           {"full with half a frame", {0x05, 0x02, 1, 2, 3}},
           {"full of another channel count", {0x05, 0x03, 1, 2, 3, 4, 5, 6}},
           {"masked without room for its mask", {0x06, 0x02, 0x01}},
           {"masked without an active channel", {0x06, 0x02, 0x00, 1, 2}},
           {"masked selecting past the channels", {0x06, 0x02, 0x04, 1, 2}},
           {"masked with half a sample", {0x06, 0x02, 0x01, 1, 2, 3}},
           {"masked of another channel count", {0x06, 0x03, 0x01, 1, 2}},
           {"silent of 3 bytes", {0x07, 0x02, 0x01}},
           {"silent of 5 bytes", {0x07, 0x02, 0x01, 0xE0, 0}},
           {"silent without channels", {0x07, 0x00, 0x01, 0xE0}},
           {"silent of no samples", {0x07, 0x02, 0x00, 0x00}},
       }) {
    AudioBufferPtr output(AudioFormat(AudioCodecType::PCM32Float, kPcmRate, 2), uint64_t{7});
    // A successful Decode at offset 3 would set the length to 3 plus the decoded count, so finding
    // 7 frames afterwards shows that a refused packet leaves the buffer's length alone.
    EXPECT_EQ(decoder.Decode(test_support::MakePacket(c.bytes), *output, 3), 0u) << c.what;
    EXPECT_EQ(output->GetNumFrames(), 7u) << c.what;
  }
  const Packet silent3 = {0x07, 0x02, 0x01};
  EXPECT_EQ(decoder.GetPacketSamples(silent3.data(), silent3.size()), 0u);
  const Packet masked = {0x06, 0x02, 0x02, 1, 2, 3, 4};
  // Mask 0x02 opens one channel, so four bytes of 16-bit samples are two sample frames.
  EXPECT_EQ(decoder.GetPacketSamples(masked.data(), masked.size()), 2u);
  // This is the channel count from the header, not the number of open channels in the mask.
  EXPECT_EQ(decoder.GetPacketChannels(masked.data(), masked.size()), 2u);
  EXPECT_EQ(decoder.GetPacketChannels(masked.data(), 1), 0u);
  AudioBufferPtr planar(AudioFormat(AudioCodecType::PCM32FloatP, kPcmRate, 2), uint64_t{0});
  // The packet is good; it is the planar layout of the output that gets refused.
  EXPECT_EQ(decoder.Decode(test_support::MakePacket(masked), *planar, 0), 0u);
  AudioBufferPtr output(AudioFormat(AudioCodecType::PCM32Float, kPcmRate, 2), uint64_t{0});
  EXPECT_EQ(decoder.Decode(nullptr, *output, 0), 0u);
}

}  // namespace
}  // namespace media
