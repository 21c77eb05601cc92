/*
 * Tests the G.726 encoder and decoder inside the library, without outside tools. The cases cover
 * the formats Init refuses, the state an encoder is left in by a refused bit rate, the signal
 * quality at four rates, the independence of the codes from the PCM type, and packets of random
 * bytes. Shared helpers encode and decode whole signals, while tests of state or buffer handling
 * drive a codec object directly. An encoder or decoder has to pass Init before it does any work,
 * and refusals show as false, -1, 0 or an empty optional.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "convert/element_convert.h"
#include "media/audio_sample_traits.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/g726/audio_decoder_sync_g726.h"
#include "media/codecs/g726/audio_encoder_sync_g726.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "media/memory/aligned_memory_buffer.h"
#include "support/codec_drive.h"
#include "support/media_test_support.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace media {
namespace {

using test_support::Packet;

// One second at this rate is 8000 samples, the longest frame or packet the tests expect to be
// accepted.
constexpr uint32_t kG726Rate = 8000;

using test_support::G726Format;
using test_support::kG726Frame;

// The bitrate is in bits per sample, so 3 means 24 kbit/s at 8 kHz.
AudioFormat G726FormatAt(int32_t bitrate, int32_t packing = kG726PackingLeft, uint32_t frame = kG726Frame) {
  return G726Format(bitrate, packing, frame);
}

using G726CodecTest = MediaLibraryTest;

TEST_F(G726CodecTest, InitRefusals) {
  struct Case {
    const char* what;
    AudioFormat format;
  };
  // Starts from a valid 24 kbit/s format and changes one parameter, so a refusal can be put down
  // to that change alone. A new format is built on each call, which keeps the cases independent.
  auto with = [](auto change) {
    AudioFormat format = G726FormatAt(kG726Bitrate24K);
    change(*format.GetCodecParameters()->AsG726());
    return format;
  };
  // The frame sizes separate two rules at 3 bits per sample. 8008 samples fill exactly 3003 bytes,
  // so the one-second limit is what refuses them; 2737 samples are within the limit but take 8211
  // bits, which is not a whole number of bytes.
  for (const Case& c : std::vector<Case>{
           {"16 kHz", AudioFormat(AudioCodecType::G726, 16000, 1, G726FormatAt(3).GetCodecParameters())},
           {"stereo", AudioFormat(AudioCodecType::G726, kG726Rate, 2, G726FormatAt(3).GetCodecParameters())},
           {"no parameters", AudioFormat(AudioCodecType::G726, kG726Rate, 1)},
           {"frame of 0 samples", with([](G726AudioCodecParameters& p) { p.FrameSizeSamples = 0; })},
           {"frame above 1 s", with([](G726AudioCodecParameters& p) { p.FrameSizeSamples = 8008; })},
           {"frame not whole bytes", with([](G726AudioCodecParameters& p) { p.FrameSizeSamples = 2737; })},
           {"no bit rate", with([](G726AudioCodecParameters& p) { p.Bitrate = 7; })},
           {"u-law coding", with([](G726AudioCodecParameters& p) { p.Encoding = kG726EncodingUlaw; })},
           {"unknown packing", with([](G726AudioCodecParameters& p) { p.Packing = 3; })},
       }) {
    AudioEncoderSyncG726 encoder;
    AudioDecoderSyncG726 decoder;
    EXPECT_FALSE(encoder.Init(c.format)) << c.what;
    EXPECT_FALSE(decoder.Init(c.format)) << c.what;
    EXPECT_EQ(encoder.GetBitrate(), -1) << c.what;
  }
  AudioEncoderSyncG726 encoder;
  // These are the accepted neighbours of the refused sizes: exactly one second, and 2736 samples,
  // whose 8208 bits make 1026 bytes. The second Init also shows that an open encoder can be set up
  // again.
  EXPECT_TRUE(encoder.Init(with([](G726AudioCodecParameters& p) { p.FrameSizeSamples = 8000; })));
  EXPECT_TRUE(encoder.Init(with([](G726AudioCodecParameters& p) { p.FrameSizeSamples = 2736; })));
  EXPECT_EQ(encoder.GetMaxFrameBytes(), 1026u);
}

TEST_F(G726CodecTest, BitrateChangeAndRefusal) {
  AudioEncoderSyncG726 encoder;
  ASSERT_TRUE(encoder.Init(G726FormatAt(kG726Bitrate32K)));
  EXPECT_EQ(encoder.GetBitrate(), 32000);
  EXPECT_EQ(encoder.GetFrameSamples(), kG726Frame);
  // A refused rate does not leave the old one in force: the encoder is closed, and the queries and
  // Encode below report that.
  EXPECT_EQ(encoder.SetBitrate(12345), -1);
  EXPECT_EQ(encoder.GetBitrate(), -1);
  EXPECT_EQ(encoder.GetMaxFrameBytes(), 0u);
  AudioBufferPtr input = test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kG726Rate, 1, test_support::SpeechLike(kG726Frame));
  EXPECT_EQ(encoder.Encode(std::make_shared<AlignedMemoryBuffer>(), *input, 0), 0u);
  AudioEncoderSyncG726 closed;
  // 16000 is a valid rate (2 bits at 8 kHz), so the refusal comes from the missing Init.
  EXPECT_EQ(closed.SetBitrate(16000), -1);
  EXPECT_FALSE(closed.GetFrameSamples().has_value());
}

// The figures the report quotes: SNR against the input of two tones and a little noise.
TEST_F(G726CodecTest, KeepsTheSignalAtEveryRate) {
  const std::vector<float> signal = test_support::SpeechLike(2 * kG726Rate);
  // Minimum SNR in dB, indexed by bits per sample: 2 requires 5 dB and 5 requires 20 dB. The first
  // two entries are padding.
  const double floors[] = {0, 0, 5, 10, 15, 20};
  for (const int32_t bitrate : {kG726Bitrate16K, kG726Bitrate24K, kG726Bitrate32K, kG726Bitrate40K}) {
    const AudioFormat format = G726FormatAt(bitrate);
    const std::vector<Packet> packets = test_support::EncodeG726(format, signal, AudioCodecType::PCM32Float);
    ASSERT_EQ(packets.size(), signal.size() / kG726Frame);
    ASSERT_EQ(packets[0].size(), kG726Frame * size_t(bitrate) / 8);
    const std::vector<float> decoded = test_support::DecodeG726(format, packets, AudioCodecType::PCM32Float);
    ASSERT_EQ(decoded.size(), signal.size());
    const double snr = test_support::SnrDb(signal, decoded, 400);
    std::printf("G.726 %d kbit/s: SNR against the input %.1f dB\n", bitrate * 8, snr);
    EXPECT_GE(snr, floors[bitrate]);
  }
}

TEST_F(G726CodecTest, SampleTypesAndOutputs) {
  const std::vector<float> signal = test_support::SpeechLike(4 * kG726Frame);
  const AudioFormat format = G726FormatAt(kG726Bitrate32K);
  const std::vector<Packet> direct = test_support::EncodeG726(format, signal, AudioCodecType::PCM16Fixed);
  // Every input type is read as 16-bit samples: the codes do not depend on it.
  EXPECT_EQ(test_support::EncodeG726(format, signal, AudioCodecType::PCM24FixedP), direct);
  const std::vector<float> pcm16 = test_support::DecodeG726(format, direct, AudioCodecType::PCM16Fixed);
  // The float output has to carry the same 16-bit values, with no extra precision, so exact
  // equality is expected.
  EXPECT_EQ(test_support::DecodeG726(format, direct, AudioCodecType::PCM32Float), pcm16);
  EXPECT_EQ(pcm16.size(), signal.size());

  // A stereo output receives the samples in its first channel and silence in the other.
  AudioDecoderSyncG726 decoder;
  ASSERT_TRUE(decoder.Init(format));
  AudioBufferPtr stereo(AudioFormat(AudioCodecType::PCM32Float, kG726Rate, 2), uint64_t{0});
  // The decoder adapts from packet to packet, so a fresh one is given the first packet; its
  // samples then line up with the start of pcm16. The buffer begins with 0 frames and Decode makes
  // it grow.
  ASSERT_EQ(decoder.Decode(test_support::MakePacket(direct[0]), *stereo, 0), kG726Frame);
  const std::vector<float> both = test_support::ReadFloats(*stereo);
  // Samples are interleaved, so frame 10 has its first channel at index 20 and its second at 21.
  EXPECT_EQ(both[2 * 10], pcm16[10]);
  EXPECT_EQ(both[2 * 10 + 1], 0.0f);
  EXPECT_EQ(decoder.GetPacketChannels(nullptr, 0), 1u);
}

TEST_F(G726CodecTest, HostilePacketsAreBounded) {
  AudioDecoderSyncG726 decoder;
  ASSERT_TRUE(decoder.Init(G726FormatAt(kG726Bitrate24K)));
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(7260);
  for (int round = 0; round < 400; ++round) {
    // Sizes run from 0 to 3099 bytes, which takes in empty packets and some above the 3000-byte
    // limit.
    Packet bytes(rng() % 3100);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(rng());
    const uint64_t expected = decoder.GetPacketSamples(bytes.data(), bytes.size());
    // 3 bytes are 8 code words; a packet above one second is refused.
    EXPECT_EQ(expected, bytes.size() % 3 == 0 && bytes.size() <= 3000 ? bytes.size() / 3 * 8 : 0u);
    const uint64_t frames = rng() % 400;
    // The position may lie beyond the frames the buffer already has, so Decode has to extend it
    // across the gap.
    const uint64_t pos = rng() % 500;
    for (const AudioCodecType type : {AudioCodecType::PCM16Fixed, AudioCodecType::PCM32Float}) {
      AudioBufferPtr output(AudioFormat(type, kG726Rate, 1), frames);
      const uint64_t decoded = decoder.Decode(test_support::MakePacket(bytes), *output, pos);
      EXPECT_EQ(decoded, expected);
      if (decoded != 0) {
        // The buffer grows to hold the decoded samples but does not shrink: 300 frames with 8
        // samples at 450 become 458, while 399 frames with 8 samples at 0 stay 399.
        EXPECT_EQ(output->GetNumFrames(), std::max(frames, pos + decoded));
      }
    }
  }
  AudioBufferPtr output(AudioFormat(AudioCodecType::PCM16Fixed, kG726Rate, 1), uint64_t{0});
  // A null packet and a packet without data are both refused with a count of 0.
  EXPECT_EQ(decoder.Decode(nullptr, *output, 0), 0u);
  EXPECT_EQ(decoder.Decode(std::make_shared<AlignedMemoryBuffer>(), *output, 0), 0u);
}

}  // namespace
}  // namespace media
