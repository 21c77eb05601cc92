/*
 * Checks the G.726 encoder against decoders outside the library by running ffmpeg and SoX as
 * command-line tools. One signal is encoded at four bit rates in two packings, decoded by the
 * library, and written to a temporary file for the tools to read. Their 16-bit output is turned
 * into floats, the form in which the library's own samples are held for comparison. Both programs
 * have to be installed, since a failed run ends the test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/element_convert.h"
#include "media/audio_sample_traits.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "support/codec_drive.h"
#include "support/media_test_support.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace media {
namespace {

using test_support::kG726Frame;
using test_support::Packet;

// The AU header carries this rate, while the ffmpeg command spells it out as 8000, so the two have
// to change together.
constexpr uint32_t kRate = 8000;

void WriteFile(const std::string& path, const std::string& header, const std::vector<Packet>& packets) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // ASSERT_NE leaves the function with a plain return, so this helper has to return void.
  ASSERT_NE(file, nullptr);
  std::fwrite(header.data(), 1, header.size(), file);
  for (const Packet& packet : packets) std::fwrite(packet.data(), 1, packet.size(), file);
  std::fclose(file);
}

std::vector<float> ToolSamples(const test_support::ToolResult& result, AudioCodecType type) {
  const AudioSampleTraits& traits = GetAudioSampleTraits(type);
  // Integer division drops a trailing partial sample: 5 bytes of 16-bit output give 2 samples.
  std::vector<float> samples(result.out.size() / traits.BytesPerSample);
  convert::ConvertSamplesToFloat32(samples.data(), result.out.data(), samples.size(), 1,
                                   int32_t(traits.BitsPerSample), traits.IsFloat);
  return samples;
}

// A Sun audio file header for G.721 (32 kbit/s) or G.723 (24 and 40 kbit/s) codes, which the
// readers pack from the least significant bit.
std::string AuHeader(int32_t bitrate, size_t bytes) {
  // Indexed by bits per code word: 3 (24 kbit/s) picks 25, 4 picks 23 and 5 picks 26. The lower
  // indexes hold 0, so 16 kbit/s has no encoding here.
  const uint32_t encodings[] = {0, 0, 0, 25, 23, 26};
  const uint32_t fields[] = {0x2E736E64, 28, uint32_t(bytes), encodings[bitrate], kRate, 1, 0};
  std::string header;
  for (const uint32_t field : fields) {
    // Fields go out most significant byte first whatever the host's byte order: 28 becomes 00 00
    // 00 1C.
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(char(field >> shift));
  }
  return header;
}

using G726ReferenceDecodersSlowTest = MediaLibraryTest;

// The figures the report quotes: what other decoders make of our codes. SoX reads G.721/G.723 with the CCITT reference decoder, which ours
// must match sample for sample; ffmpeg's G.726 decoder rounds differently and drifts (by up to
// 30 dB at 40 kbit/s), so it only proves the packing (a wrong one stays below 3 dB).
TEST_F(G726ReferenceDecodersSlowTest, ReadOurCodes) {
  const std::vector<float> signal = test_support::SpeechLike(2 * kRate);
  test_support::TempFolder folder("g726");
  for (const int32_t bitrate : {kG726Bitrate16K, kG726Bitrate24K, kG726Bitrate32K, kG726Bitrate40K}) {
    for (const int32_t packing : {kG726PackingLeft, kG726PackingRight}) {
      const AudioFormat format = test_support::G726Format(bitrate, packing, kG726Frame);
      const std::vector<Packet> packets = test_support::EncodeG726(format, signal, AudioCodecType::PCM32Float);
      ASSERT_EQ(packets.size(), signal.size() / kG726Frame);
      ASSERT_EQ(packets[0].size(), kG726Frame * size_t(bitrate) / 8);
      const std::vector<float> ours = test_support::DecodeG726(format, packets, AudioCodecType::PCM32Float);
      ASSERT_EQ(ours.size(), signal.size());
      std::printf("G.726 %d kbit/s %s:", bitrate * 8, packing == kG726PackingLeft ? "left" : "right");

      const std::string path = (folder.Path() / ("codes" + std::to_string(bitrate) + std::to_string(packing))).string();
      WriteFile(path, "", packets);
      // Raw codes carry no header, so the bit order, code size and rate all have to be given on
      // the command line.
      const test_support::ToolResult ffmpeg = test_support::RunTool(
          {"ffmpeg", "-nostdin", "-v", "error", "-f", packing == kG726PackingLeft ? "g726" : "g726le", "-code_size",
           std::to_string(bitrate), "-sample_rate", "8000", "-i", path, "-f", "s16le", "-"});
      ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.err;
      const std::vector<float> theirs = ToolSamples(ffmpeg, AudioCodecType::PCM16Fixed);
      ASSERT_GE(theirs.size(), signal.size() - kG726Frame);
      const double agreement = test_support::SnrDb(ours, theirs, 0);
      std::printf(" ffmpeg against ours %.1f dB", agreement);
      EXPECT_GE(agreement, 6.0) << bitrate << " " << packing;

      // The AU route needs right packing and an entry in the encoding table, which rules out left
      // packing and 16 kbit/s.
      if (packing == kG726PackingRight && bitrate != kG726Bitrate16K) {
        size_t bytes = 0;
        for (const Packet& packet : packets) bytes += packet.size();
        WriteFile(path + ".au", AuHeader(bitrate, bytes), packets);
        const test_support::ToolResult sox =
            test_support::RunTool({"sox", path + ".au", "-t", "s16", "-e", "signed-integer", "-"});
        ASSERT_EQ(sox.exitCode, 0) << sox.err;
        const std::vector<float> reference = ToolSamples(sox, AudioCodecType::PCM16Fixed);
        // Exact float equality works because both sides hold 16-bit sample values; it also
        // compares the lengths.
        EXPECT_EQ(reference, ours) << bitrate;
        std::printf(", the CCITT reference decoder %s", reference == ours ? "identical" : "different");
      }
      std::printf("\n");
    }
  }
}

}  // namespace
}  // namespace media
