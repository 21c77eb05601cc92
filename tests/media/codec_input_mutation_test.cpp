#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/audio_format.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/compressed_pcm/audio_decoder_sync_compressed_pcm.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/memory/aligned_memory_buffer.h"
#include "support/codec_input_check.h"
#include "support/media_test_support.h"
#include "support/seeded_mutation.h"

namespace media {
namespace {

// Small edits of a seed: flipped bits, new, lost and repeated bytes.
std::string Mutate(std::string text, std::mt19937_64& rng, const std::string& alphabet) {
  test_support::MutationShape shape{.maxEdits = 4, .flipBits = true, .maxErase = 4, .maxRepeat = 16, .keepPrefix = 0, .alphabet = {}};
  shape.alphabet = alphabet;
  return test_support::Mutate(std::move(text), rng, shape);
}

std::string ByteString(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(char(value));
  return bytes;
}

using CodecInputMutationTest = MediaLibraryTest;

// Seeded mutations through the same checks as the fuzz targets, so that the normal test run
// exercises that path too.
TEST_F(CodecInputMutationTest, DecodersTakeMutatedPackets) {
  const std::vector<std::string> seeds = {
      // Opus stereo 20 ms: a CELT packet, a lost one, a code-3 packet.
      ByteString({0, 0x11, 0, 8, 3, 0xFC, 0xFF, 0xFE, 0, 4, 0x1B, 0x03, 0, 0}),
      // Compressed PCM, 2 channels 16-bit: full, masked, silent.
      ByteString({1, 0x01, 0, 4, 6, 0x05, 0x02, 1, 2, 3, 4, 5, 0x06, 0x02, 0x01, 9, 9, 4, 0x07, 0x02, 0x01, 0xE0}),
      // Compressed PCM, 8 channels 32-bit float, into a 9-channel output.
      ByteString({1, 0x1F, 0x80, 2, 7, 0x13, 0x08, 0, 0, 0x80, 0x3F, 0, 4, 0x07, 0x08, 0, 1}),
      // G.726 at 24 kbit/s right-packed, and at 40 kbit/s.
      ByteString({2, 0x09, 1, 1, 6, 1, 2, 3, 4, 5, 6, 0, 3, 7, 7, 7}),
      ByteString({2, 0x03, 2, 0, 5, 0xAA, 0x55, 0xAA, 0x55, 0xAA}),
  };
  std::string alphabet;
  for (int byte = 0; byte < 256; ++byte) alphabet.push_back(char(byte));
  std::mt19937_64 rng(2626);
  for (const std::string& seed : seeds) ASSERT_EQ(test_support::CheckDecoderInput(seed), "");
  for (int round = 0; round < 5000; ++round) {
    const std::string input = Mutate(seeds[rng() % seeds.size()], rng, alphabet);
    const std::string failure = test_support::CheckDecoderInput(input);
    ASSERT_EQ(failure, "") << "round " << round;
  }
}

TEST_F(CodecInputMutationTest, ParameterReadersTakeMutatedJson) {
  const std::vector<std::string> seeds = {
      R"({"Application":"Audio","Bandwidth":"Wide","Bitrate":"96000","Complexity":4,"DTX":false,"FEC":true,)"
      R"("FrameSize":"20","MaxEncodedLength":1200,"Multistream":{"ChannelMapping":[0,4,1,2,3,5],)"
      R"("CoupledStreams":2,"Streams":4},"PacketsLossPercents":7,"VBR":true,"VbrConstraint":true})",
      R"({"PcmCodecType":"PCM24Fixed","FrameLengthMs":10,"MaxEncodedLength":1432,)"
      R"("NoiseGateParams":{"ThresholdDb":-45.5,"DelayMs":250}})",
      R"({"Bitrate":"40Kbit_s","Packing":"Right","Encoding":"Linear","FrameSizeSamples":160})",
      R"({"CodecType":"OPUS","SampleFreq":48000,"NumChans":6,"CodecPars":{"Multistream":{},"Bitrate":"Max"}})",
      R"({"CodecType":"CompressedPCM","SampleFreq":16000,"NumChans":2,"CodecPars":{"NoiseGateParams":{}}})",
  };
  const std::string alphabet = "{}[]\",:\\0123456789.eE+-tfn \tAutoMaxPCM_";
  std::mt19937_64 rng(2627);
  for (const std::string& seed : seeds) ASSERT_EQ(test_support::CheckParametersInput(seed), "") << seed;
  for (int round = 0; round < 5000; ++round) {
    const std::string input = Mutate(seeds[rng() % seeds.size()], rng, alphabet);
    ASSERT_EQ(test_support::CheckParametersInput(input), "") << input;
  }
}

// Random bytes, a million packets, mostly with a plausible first byte; none may decode to more
// than it announces or touch memory it should not (the sanitizer build watches).
TEST_F(CodecInputMutationTest, CompressedPcmTakesRandomPackets) {
  auto parameters = std::make_shared<CompressedPcmAudioCodecParameters>();
  parameters->FrameLengthMs = 10;
  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(decoder.Init(AudioFormat(AudioCodecType::CompressedPCM, 48000, 3, parameters)));
  AudioBufferPtr output(AudioFormat(AudioCodecType::PCM32Float, 48000, 3), uint64_t{0});
  const auto packet = std::make_shared<AlignedMemoryBuffer>();
  std::mt19937_64 rng(2628);
  uint64_t decodedPackets = 0;
  uint8_t bytes[40];
  for (int round = 0; round < 1000000; ++round) {
    const uint64_t random = rng();
    const size_t size = random % 40;
    for (size_t i = 0; i < size; i += 8) {
      const uint64_t word = rng();
      std::memcpy(bytes + i, &word, std::min<size_t>(8, size - i));
    }
    if (size >= 2 && (random & 0x300) != 0) {
      bytes[0] &= 0x13;  // kinds and sample codes that mean something
      bytes[1] = 3;
    }
    packet->PutDataToBuffer(0, bytes, size);
    const uint64_t announced = decoder.GetPacketSamples(bytes, size);
    const uint64_t decoded = decoder.Decode(packet, *output, 0);
    // Full and masked frames of another channel count are refused; everything else decodes to
    // what it announces.
    const bool otherChannels = size >= 2 && (bytes[0] & 3) != 3 && bytes[1] != 3;
    ASSERT_EQ(decoded, otherChannels ? 0 : announced) << "round " << round;
    decodedPackets += decoded != 0 ? 1 : 0;
  }
  EXPECT_GT(decodedPackets, 10000u);
}

}  // namespace
}  // namespace media
