/*
 * Runs the Opus encoder and decoder against each other and against the Opus library itself.
 * Parameters go into an AudioFormat, Encode turns generated samples into packets plus the
 * encoder's lookahead, and a separately initialised decoder turns the packets back into samples.
 * The signal tests then compare frequency, level, noise and leakage between channels, where a
 * sample-by-sample comparison has to shift by the lookahead first. One and two channels use the
 * plain library interface and six the multistream one, so the main tests run with both kinds. The
 * remaining tests cover refused formats, output sizes, lost packets and sample types that need
 * conversion.
 */
#include <gtest/gtest.h>
#include <opus.h>
#include <opus_multistream.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "media/buffers/audio_buffer.h"
#include "media/codecs/opus/audio_decoder_sync_opus.h"
#include "media/codecs/opus/audio_encoder_sync_opus.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/memory/aligned_memory_buffer.h"
#include "support/codec_drive.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using test_support::Packet;

// Everything here runs at 48 kHz, where one millisecond is 48 samples per channel.
constexpr uint32_t kOpusRate = 48000;
// 48000 samples per second times 0.02 s.
constexpr uint64_t kFrame20Ms = 960;

// Returns a new, mutable object on each call, because a successful Init may write the default
// stream layout into it and tests change single fields.
std::shared_ptr<OpusAudioCodecParameters> OpusParameters(uint32_t channels, int32_t frameSize = kOpusFrameSize20Ms) {
  auto parameters = std::make_shared<OpusAudioCodecParameters>();
  parameters->Application = kOpusApplicationAudio;
  parameters->FrameSize = frameSize;
  // The bit rate is the total for all channels: six channels ask for 384000 bit/s, which is 960
  // bytes per 20 ms packet on average.
  parameters->Bitrate = static_cast<int32_t>(64000 * channels);
  // Unconstrained, six streams at 64 kbit/s fill the 1472-byte packet limit and the library
  // starves the last stream (about 15 dB instead of 44).
  parameters->VbrConstraint = true;
  return parameters;
}

// The format shares the parameter object instead of copying it, which is how a test that keeps the
// pointer can see the layout that Init fills in.
AudioFormat OpusFormat(uint32_t channels, std::shared_ptr<OpusAudioCodecParameters> parameters) {
  return AudioFormat(AudioCodecType::OPUS, kOpusRate, channels, std::move(parameters));
}

// One second of a tone per channel: `frequencies[c]` Hz at amplitude 0.5.
std::vector<float> Tones(const std::vector<double>& frequencies, size_t frames) {
  // Samples are interleaved, so sample i of channel c lies at i * channels + c.
  const size_t channels = frequencies.size();
  std::vector<float> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels; ++c) {
      samples[i * channels + c] = float(0.5 * std::sin(2 * std::numbers::pi * frequencies[c] * double(i) / kOpusRate));
    }
  }
  return samples;
}

// The lookahead is counted in samples per channel: decoded sample i + lookahead belongs to input
// sample i.
struct Encoded {
  std::vector<Packet> packets;
  uint64_t lookahead = 0;
};

// Feeds the encoder one codec frame per call and checks that all input was consumed. The input has
// to be a whole number of frames, as the encoder refuses a remainder: 48000 samples make 50
// packets of 960.
Encoded Encode(const AudioFormat& format, const std::vector<float>& samples) {
  AudioEncoderSyncOpus encoder;
  EXPECT_TRUE(encoder.Init(format));
  AudioBufferPtr input = test_support::MakePcmBuffer(AudioCodecType::PCM32Float, kOpusRate, format.GetNumChans(), samples);
  Encoded encoded;
  // The lookahead is known only after Init; an encoder that reports none counts as having no
  // delay.
  encoded.lookahead = encoder.GetLookahead().value_or(0);
  uint64_t frames = 0;
  encoded.packets = test_support::EncodeInSlices(encoder, *input, *encoder.GetFrameSamples(), &frames);
  EXPECT_EQ(frames, input->GetNumFrames());
  return encoded;
}

using OpusCodecTest = MediaLibraryTest;

TEST_F(OpusCodecTest, InitChecksAndFillsTheDefaultLayout) {
  // Keeps the pointer, with the layout still empty, to look at the object again after Init.
  auto three = OpusParameters(3);
  AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Init(OpusFormat(3, three)));
  // Filled into the format's own parameters.
  EXPECT_EQ(three->Streams, 3u);
  EXPECT_EQ(three->CoupledStreams, 0u);
  EXPECT_EQ(three->ChannelMapping, (std::vector<uint8_t>{0, 1, 2}));

  struct Case {
    const char* what;
    AudioFormat format;
  };
  // Each call starts from new parameters, so a change made for one case cannot reach the next.
  auto with = [](auto change) {
    auto parameters = OpusParameters(2);
    change(*parameters);
    return OpusFormat(2, parameters);
  };
  // Each format is wrong in one respect only, so a refusal can be traced to it. The library takes
  // 8, 12, 16, 24 and 48 kHz, which leaves out 44100.
  for (const Case& c : std::vector<Case>{
           {"no parameters", AudioFormat(AudioCodecType::OPUS, kOpusRate, 2)},
           {"not Opus", AudioFormat(AudioCodecType::PCM16Fixed, kOpusRate, 2, OpusParameters(2))},
           {"rate the library refuses", AudioFormat(AudioCodecType::OPUS, 44100, 2, OpusParameters(2))},
           {"frame without a duration", with([](OpusAudioCodecParameters& p) { p.FrameSize = kOpusFrameSizeDefault; })},
           {"buffer above a pipe frame", with([](OpusAudioCodecParameters& p) { p.MaxEncodedLength = 65524; })},
           {"bit rate Max", with([](OpusAudioCodecParameters& p) { p.Bitrate = -1; })},
           {"complexity 11", with([](OpusAudioCodecParameters& p) { p.Complexity = 11; })},
       }) {
    AudioEncoderSyncOpus refusing;
    AudioDecoderSyncOpus decoder;
    EXPECT_FALSE(refusing.Init(c.format)) << c.what;
    EXPECT_FALSE(decoder.Init(c.format)) << c.what;
    // After a refused Init the getters give fixed values that callers can test for: 0 samples, 0
    // bytes and a bit rate of -1.
    EXPECT_EQ(refusing.GetFrameSamples(), 0u) << c.what;
    EXPECT_EQ(refusing.GetMaxFrameBytes(), 0u) << c.what;
    EXPECT_EQ(refusing.GetBitrate(), -1) << c.what;
  }
  // 65523 is the largest accepted buffer, one below the refused case above. The encoder was set up
  // for three channels before, so this also shows that Init can be called again with another
  // format.
  EXPECT_TRUE(encoder.Init(with([](OpusAudioCodecParameters& p) { p.MaxEncodedLength = 65523; })));
}

TEST_F(OpusCodecTest, FrameSamplesAndPrepare) {
  // The sample counts are the durations times 48: 10 ms gives 480, 120 ms gives 5760, and code
  // 5001, which is 2.5 ms, gives 120.
  for (const auto& [frameSize, samples] : std::vector<std::pair<int32_t, uint64_t>>{
           {kOpusFrameSize10Ms, 480}, {kOpusFrameSize20Ms, 960}, {kOpusFrameSize120Ms, 5760}, {5001, 120}}) {
    AudioEncoderSyncOpus encoder;
    AudioDecoderSyncOpus decoder;
    ASSERT_TRUE(encoder.Init(OpusFormat(1, OpusParameters(1, frameSize))));
    ASSERT_TRUE(decoder.Init(OpusFormat(1, OpusParameters(1, frameSize))));
    EXPECT_EQ(encoder.GetFrameSamples(), samples);
    EXPECT_EQ(decoder.GetFrameSamples(), samples);
  }
  AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Init(OpusFormat(2, OpusParameters(2))));
  const auto output = std::make_shared<AlignedMemoryBuffer>();
  // 1920 samples per channel are two 20 ms frames, so Prepare has to make room for two packets of
  // up to 1472 bytes each.
  AudioBufferPtr input(AudioFormat(AudioCodecType::PCM32Float, kOpusRate, 2), uint64_t{1920});
  EXPECT_TRUE(encoder.Prepare(output, *input, 0));
  EXPECT_GE(output->GetCapacity(), 2u * 1472);
  // From 960 on, exactly one whole frame is left.
  EXPECT_TRUE(encoder.Prepare(output, *input, 960));
  EXPECT_FALSE(encoder.Prepare(output, *input, 40));     // 1880 frames: not whole frames
  EXPECT_FALSE(encoder.Prepare(output, *input, 1920));   // nothing left
  EXPECT_FALSE(encoder.Prepare(output, *input, 5000));   // beyond the end
  EXPECT_FALSE(encoder.Prepare(nullptr, *input, 0));
  AudioBufferPtr mono(AudioFormat(AudioCodecType::PCM32Float, kOpusRate, 1), uint64_t{960});
  EXPECT_FALSE(encoder.Prepare(output, *mono, 0));  // the library would read two channels
  EXPECT_EQ(encoder.Encode(output, *mono, 0), 0u);
  // The limit follows from the bit rate, not from the 1472-byte buffer: 960 samples at 16000 bytes
  // per second and 48000 samples per second give 320 bytes.
  EXPECT_EQ(encoder.GetMaxFrameBytes(), 960u * (128000 / 8) / kOpusRate);
}

// The figures the report quotes: SNR of each channel after aligning by the lookahead.
TEST_F(OpusCodecTest, TonesSurviveInEveryChannel) {
  for (const uint32_t channels : {1u, 2u, 6u}) {
    const std::vector<float> input = Tones(std::vector<double>(channels, 1000.0), kOpusRate);
    const Encoded encoded = Encode(OpusFormat(channels, OpusParameters(channels)), input);
    ASSERT_EQ(encoded.packets.size(), 50u);
    AudioDecoderSyncOpus decoder;
    ASSERT_TRUE(decoder.Init(OpusFormat(channels, OpusParameters(channels))));
    // 5760 samples are 120 ms, the longest duration an Opus packet can have.
    const AudioBufferPtr output =
        test_support::DecodeAll(decoder, encoded.packets, AudioCodecType::PCM32Float, kOpusRate, channels, 5760);
    ASSERT_EQ(output->GetNumFrames(), kOpusRate);
    const std::vector<float> decoded = test_support::ReadFloats(*output);
    const size_t lookahead = encoded.lookahead;
    // Skips the first 100 ms, where the codec is still settling. The count is shortened by the
    // lookahead so that the shifted index stays inside the decoded samples: with a lookahead of
    // 312, for example, 42888 samples are compared.
    const size_t start = 4800;
    const size_t count = kOpusRate - start - lookahead;
    for (uint32_t c = 0; c < channels; ++c) {
      const double frequency =
          test_support::ZeroCrossingFrequency(decoded, channels, c, kOpusRate, start + lookahead, count);
      EXPECT_NEAR(frequency, 1000.0, 1.0) << channels << " channels, channel " << c;
      const double inPower = test_support::TonePower(input, channels, c, 1000, kOpusRate, start, count);
      const double outPower = test_support::TonePower(decoded, channels, c, 1000, kOpusRate, start + lookahead, count);
      // The level may change by at most 1 dB in either direction.
      EXPECT_NEAR(10 * std::log10(outPower / inPower), 0.0, 1.0) << channels << " channels, channel " << c;
      double signal = 0;
      double noise = 0;
      for (size_t i = start; i < start + count; ++i) {
        const double x = input[i * channels + c];
        const double y = decoded[(i + lookahead) * channels + c];
        // The noise is whatever differs from the input after the shift; without the shift, the
        // phase offset of the tone would count as noise.
        signal += x * x;
        noise += (x - y) * (x - y);
      }
      const double snr = 10 * std::log10(signal / noise);
      std::printf("Opus 48 kHz 20 ms 64 kbit/s per channel, %u channels, channel %u: lookahead %zu, %.3f Hz, SNR %.1f dB\n",
                  channels, c, lookahead, frequency, snr);
      EXPECT_GT(snr, 10.0);
    }
  }
}

TEST_F(OpusCodecTest, DistinctTonesStayInTheirChannels) {
  for (const uint32_t channels : {2u, 6u}) {
    std::vector<double> frequencies;
    // Six channels get 500, 1200, 1900, 2600, 3300 and 4000 Hz, so a tone found in the wrong
    // channel tells where it came from.
    for (uint32_t c = 0; c < channels; ++c) frequencies.push_back(500.0 + 700.0 * c);
    const std::vector<float> input = Tones(frequencies, kOpusRate);
    const Encoded encoded = Encode(OpusFormat(channels, OpusParameters(channels)), input);
    AudioDecoderSyncOpus decoder;
    ASSERT_TRUE(decoder.Init(OpusFormat(channels, OpusParameters(channels))));
    const std::vector<float> decoded = test_support::ReadFloats(
        *test_support::DecodeAll(decoder, encoded.packets, AudioCodecType::PCM32Float, kOpusRate, channels, 5760));
    for (uint32_t c = 0; c < channels; ++c) {
      // The window of 38400 samples is 0.8 s, which holds whole periods of all these tones (400 of
      // 500 Hz, 960 of 1200 Hz), so they do not spill into each other's measurement.
      const double own = test_support::TonePower(decoded, channels, c, frequencies[c], kOpusRate, 4800, 38400);
      for (uint32_t other = 0; other < channels; ++other) {
        if (other == c) continue;
        const double leak = test_support::TonePower(decoded, channels, c, frequencies[other], kOpusRate, 4800, 38400);
        // -40 dB means at most one ten-thousandth of the channel's own power.
        EXPECT_LE(10 * std::log10(leak / own), -40.0) << channels << " channels: " << other << " into " << c;
      }
    }
  }
}

// Our decoder gives what the library's own decoder gives for our packets, sample for sample.
TEST_F(OpusCodecTest, PacketsDecodeIdenticallyThroughTheLibrary) {
  for (const uint32_t channels : {1u, 2u, 6u}) {
    const Encoded encoded = Encode(OpusFormat(channels, OpusParameters(channels)), Tones(std::vector<double>(channels, 1000.0), kOpusRate / 2));
    AudioDecoderSyncOpus decoder;
    ASSERT_TRUE(decoder.Init(OpusFormat(channels, OpusParameters(channels))));
    const std::vector<float> ours = test_support::ReadFloats(
        *test_support::DecodeAll(decoder, encoded.packets, AudioCodecType::PCM32Float, kOpusRate, channels, 5760));

    int error = OPUS_OK;
    // The identity mapping with one uncoupled stream per channel has to match the default layout
    // that Init fills in; with another layout the library would split the packets differently.
    std::vector<unsigned char> mapping(channels);
    for (uint32_t c = 0; c < channels; ++c) mapping[c] = static_cast<unsigned char>(c);
    // The plain library decoder takes one or two channels only. Exactly one of the two decoders is
    // created, and that call sets the error code.
    OpusDecoder* single = channels <= 2 ? opus_decoder_create(kOpusRate, int(channels), &error) : nullptr;
    OpusMSDecoder* multi =
        channels > 2 ? opus_multistream_decoder_create(kOpusRate, int(channels), int(channels), 0, mapping.data(), &error) : nullptr;
    ASSERT_EQ(error, OPUS_OK);
    std::vector<float> bare;
    std::vector<float> frame(5760 * channels);
    for (const Packet& packet : encoded.packets) {
      const int decoded = single != nullptr
                              ? opus_decode_float(single, packet.data(), int(packet.size()), frame.data(), 5760, 0)
                              : opus_multistream_decode_float(multi, packet.data(), int(packet.size()), frame.data(), 5760, 0);
      ASSERT_GT(decoded, 0);
      // The library returns samples per channel, so the number of floats is that times the
      // channels.
      bare.insert(bare.end(), frame.begin(), frame.begin() + decoded * channels);
    }
    if (single != nullptr) opus_decoder_destroy(single);
    if (multi != nullptr) opus_multistream_decoder_destroy(multi);
    // Exact equality can be asked because both decoders start fresh and see the same packets in
    // the same order; decoder state carries over from packet to packet.
    EXPECT_EQ(ours, bare) << channels << " channels";
  }
}

TEST_F(OpusCodecTest, ConstantBitRateAndDiscontinuousTransmission) {
  auto cbr = OpusParameters(1);
  cbr->VBR = false;
  // Without VBR each packet has the same size: 64000 bit/s for 20 ms are 1280 bits, or 160 bytes.
  for (const Packet& packet : Encode(OpusFormat(1, cbr), Tones({1000.0}, kOpusRate)).packets) {
    ASSERT_EQ(packet.size(), 160u);
  }

  auto dtx = OpusParameters(1);
  dtx->Application = kOpusApplicationVoip;
  dtx->DTX = true;
  const std::vector<Packet> silence = Encode(OpusFormat(1, dtx), std::vector<float>(3 * kOpusRate, 0.0f)).packets;
  ASSERT_EQ(silence.size(), 150u);
  // After 200 ms of silence the library sends packets of a few bytes, with one comfort-noise
  // update every 400 ms.
  size_t updates = 0;
  // Starts at packet 10, which is 200 ms in. The 140 packets left hold one update per 20 packets
  // (400 ms), so 7, and one more is allowed for where the first one falls.
  for (size_t i = 10; i < silence.size(); ++i) {
    if (silence[i].size() > 3) ++updates;
  }
  EXPECT_LE(updates, 140u / 20 + 1);
}

TEST_F(OpusCodecTest, LostPacketsAndPacketQuestions) {
  AudioDecoderSyncOpus decoder;
  ASSERT_TRUE(decoder.Init(OpusFormat(2, OpusParameters(2))));
  // A null packet stands for a lost one, and the answers come from the initialised format instead
  // of from packet bytes.
  EXPECT_EQ(decoder.GetPacketSamples(nullptr, 0), kFrame20Ms);
  EXPECT_EQ(decoder.GetPacketChannels(nullptr, 0), 2u);

  // A lost packet conceals exactly one frame, also into a longer output.
  AudioBufferPtr output(AudioFormat(AudioCodecType::PCM16Fixed, kOpusRate, 2), uint64_t{5760 + 100});
  // Decoding starts at sample 100 of the output and leaves what comes before it counted, so the
  // buffer ends at 1060 samples.
  EXPECT_EQ(decoder.Decode(nullptr, *output, 100), kFrame20Ms);
  EXPECT_EQ(output->GetNumFrames(), 100 + kFrame20Ms);

  // Concealment into a short output asks for no more than fits (in 2.5 ms steps).
  for (const uint64_t room : {100u, 500u}) {
    // A step is 120 samples at 48 kHz: 500 has room for four of them (480), 100 for none. The
    // check only asks that neither the result nor the buffer's length goes beyond the room.
    AudioBufferPtr small(AudioFormat(AudioCodecType::PCM32Float, kOpusRate, 2), room);
    EXPECT_LE(decoder.Decode(nullptr, *small, 0), room);
    EXPECT_LE(small->GetNumFrames(), room);
  }
  // The same limit has to hold when the samples pass through a conversion on their way to the
  // output.
  AudioBufferPtr converted(AudioFormat(AudioCodecType::PCM24Fixed, kOpusRate, 2), uint64_t{100});
  EXPECT_LE(decoder.Decode(nullptr, *converted, 0), 100u);
  AudioBufferPtr mono(AudioFormat(AudioCodecType::PCM32Float, kOpusRate, 1), uint64_t{5760});
  EXPECT_EQ(decoder.Decode(nullptr, *mono, 0), 0u);  // the library would write two channels

  // Table of contents: code 3 with three 60 ms frames announces 180 ms.
  const uint8_t tooLong[] = {0x1B, 0x03, 0, 0, 0, 0};
  EXPECT_EQ(decoder.GetPacketSamples(tooLong, sizeof tooLong), 0u);
  const uint8_t twoTwenties[] = {0xF9, 0x00};  // CELT FB 20 ms, code 1: two frames
  // Two frames of 960 samples each.
  EXPECT_EQ(decoder.GetPacketSamples(twoTwenties, sizeof twoTwenties), 1920u);
  // The packet's own stereo bit decides here, not the two channels the decoder was set up with: it
  // is clear in 0xF9 and set in 0xFC.
  EXPECT_EQ(decoder.GetPacketChannels(twoTwenties, sizeof twoTwenties), 1u);
  const uint8_t stereoToc[] = {0xFC};
  EXPECT_EQ(decoder.GetPacketChannels(stereoToc, sizeof stereoToc), 2u);
  const uint8_t badCount[] = {0x1B};  // code 3 without its count byte
  EXPECT_EQ(decoder.GetPacketSamples(badCount, sizeof badCount), 0u);

  AudioDecoderSyncOpus multistream;
  ASSERT_TRUE(multistream.Init(OpusFormat(6, OpusParameters(6))));
  // With several streams the first byte describes only the first stream, so the answer is the
  // channel count of the format.
  EXPECT_EQ(multistream.GetPacketChannels(stereoToc, sizeof stereoToc), 6u);
  // Without Init even a lost packet gives 0, unlike the initialised decoder above.
  AudioDecoderSyncOpus uninitialised;
  EXPECT_EQ(uninitialised.GetPacketSamples(nullptr, 0), 0u);
  EXPECT_EQ(uninitialised.GetPacketChannels(stereoToc, 1), 0u);
  EXPECT_EQ(uninitialised.Decode(nullptr, *output, 0), 0u);
}

TEST_F(OpusCodecTest, OtherSampleTypesGoThroughConversion) {
  const std::vector<float> tone = Tones({440.0, 880.0}, kOpusRate / 5);
  AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Init(OpusFormat(2, OpusParameters(2))));
  AudioBufferPtr planar = test_support::MakePcmBuffer(AudioCodecType::PCM24FixedP, kOpusRate, 2, tone);
  uint64_t frames = 0;
  // Each call gets 1920 samples, two codec frames, yet ten packets come back for the 9600 samples:
  // one packet per frame, not one per call.
  const std::vector<Packet> packets = test_support::EncodeInSlices(encoder, *planar, 1920, &frames);
  EXPECT_EQ(frames, tone.size() / 2);
  EXPECT_EQ(packets.size(), 10u);

  // Without a frame callback every frame of a call is appended to the packet.
  const auto output = std::make_shared<AlignedMemoryBuffer>();
  AudioBufferPtr input = test_support::MakePcmBuffer(AudioCodecType::PCM16Fixed, kOpusRate, 2, tone);
  EXPECT_EQ(encoder.Encode(output, *input, 0), tone.size() / 2);
  EXPECT_GT(output->GetSize(), 10u * 3);

  AudioDecoderSyncOpus decoder;
  ASSERT_TRUE(decoder.Init(OpusFormat(2, OpusParameters(2))));
  const AudioBufferPtr decoded = test_support::DecodeAll(decoder, packets, AudioCodecType::PCM24Fixed, kOpusRate, 2, 5760);
  EXPECT_EQ(decoded->GetNumFrames(), tone.size() / 2);
}

}  // namespace
}  // namespace media
