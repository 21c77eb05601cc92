// Ten seconds of tone through each encoder, checked by ffprobe and decoded by ffmpeg's own
// decoders: the stream says what was asked for, lasts as long as the input and sounds like it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/codecs/mpeg/mpeg_encoder.h"
#include "support/temp_folder.h"
#include "support/tone_check.h"
#include "support/tool_run.h"

namespace MPEG {
namespace {

using test_support::DecodeToFloat;
using test_support::ProbeStream;
using test_support::TempFolder;

// One encoder configuration and what the tools should report for it. `bitRate` is in kbit/s, and
// `codec` serves both as the file extension and as the name expected from ffprobe.
struct Case {
  const char* name;
  uint16_t layer;
  uint32_t rate;
  int channels;
  int32_t bitRate;
  const char* codec;
  const char* decoder;
  const char* longNamePart;
};

// Returns void because gtest's ASSERT macros need that; a failed one ends this helper at once, so
// later steps can rely on the earlier ones.
void EncodeTenSeconds(const Case& c) {
  SCOPED_TRACE(c.name);
  EncoderParams params;
  // Defaults come first, since they also set the rate, mode and bit rate that the next lines
  // replace.
  params.Defaults(c.layer);
  params.InSampleRate = c.rate;
  params.Mode = c.channels == 1 ? 3 : 1;
  params.BitRate = c.bitRate;
  // Validation may snap the bit rate to a table value, so a case must name one that stays put, or
  // the ffprobe comparison below fails.
  ASSERT_TRUE(params.Validate());
  auto encoder = Encoder::Create(params);
  ASSERT_NE(encoder, nullptr);

  const size_t frames = 10 * c.rate;
  const std::vector<float> tone = test_support::MakeTone(frames, c.rate, c.channels);
  std::string stream;
  // A tenth of a second, 4410 or 4800 frames, is no multiple of 1152, so samples carry over
  // between calls. The rate must divide by 10, or the last piece would read past the tone.
  const int piece = int(c.rate / 10);
  std::vector<uint8_t> out(encoder->MaxOutputBytes(uint32_t(piece)));
  for (size_t first = 0; first < frames; first += size_t(piece)) {
    int written = 0;
    ASSERT_EQ(encoder->EncodeInterleaved(tone.data() + first * c.channels, piece, out.data(),
                                         int(out.size()), written),
              kStatusOk);
    stream.append(reinterpret_cast<const char*>(out.data()), size_t(written));
  }
  // 480000 frames fill 416 blocks of 1152 and leave 768 over; flushing brings out such a remainder
  // before the file is written.
  int written = 0;
  ASSERT_EQ(encoder->Flush(out.data(), int(out.size()), written), kStatusOk);
  stream.append(reinterpret_cast<const char*>(out.data()), size_t(written));

  TempFolder folder;
  const std::string path = (folder.Path() / (std::string("tone.") + c.codec)).string();
  test_support::WriteBytes(path, stream);

  auto probe = ProbeStream(path);
  EXPECT_EQ(probe["codec_name"], c.codec);
  EXPECT_NE(probe["codec_long_name"].find(c.longNamePart), std::string::npos)
      << probe["codec_long_name"];
  // ffprobe reports bits per second, so 128 is compared as "128000".
  EXPECT_EQ(probe["bit_rate"], std::to_string(c.bitRate * 1000));
  EXPECT_EQ(probe["channels"], std::to_string(c.channels));
  EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate));

  std::string errors;
  const std::vector<float> decoded = DecodeToFloat(path, c.decoder, c.channels, &errors);
  EXPECT_EQ(errors, "");
  const size_t decodedFrames = decoded.size() / size_t(c.channels);
  // Whole coded frames rarely match the input length, so two frames, 2304 samples per channel, are
  // allowed either way.
  EXPECT_NEAR(double(decodedFrames), double(frames), 2 * 1152.0);
  for (int ch = 0; ch < c.channels; ++ch) {
    const double snr = test_support::AlignedSnrDb(tone, decoded, c.channels, ch, 4096);
    // At 25 dB the noise power is about 1/316 of the signal's.
    EXPECT_GE(snr, 25.0) << "channel " << ch;
    std::printf("%s channel %d: %zu frames decoded for %zu, SNR %.1f dB\n", c.name, ch,
                decodedFrames, frames, snr);
  }
}

TEST(MpegEncoderSlowTest, LayerThreeStereoDecodesAsEncoded) {
  EncodeTenSeconds({"layer III 44.1 kHz stereo 128 kbit/s", 3, 44100, 2, 128, "mp3", "mp3float",
                    "layer 3"});
}

TEST(MpegEncoderSlowTest, LayerTwoMonoDecodesAsEncoded) {
  EncodeTenSeconds({"layer II 48 kHz mono 192 kbit/s", 2, 48000, 1, 192, "mp2", "mp2float",
                    "layer 2"});
}

}  // namespace
}  // namespace MPEG
