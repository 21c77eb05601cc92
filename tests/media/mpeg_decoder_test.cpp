// The MPEG decoder against ffmpeg's own decoders on streams that lame, twolame and ffmpeg make
// in the test, and its statuses, frame search and output buffering on frames of those streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/codecs/mpeg/mpeg_decoder.h"
#include "support/mpeg_frame_spans.h"
#include "support/mpeg_samples.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace MPEG {
namespace {

using test_support::MpegSample;
using test_support::TempFolder;

const uint8_t* BytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The whole stream through a new decoder, fed in pieces of varying size and taken out in calls
// of `capacity` samples, as 32-bit floats.
std::vector<float> DecodeStream(const std::string& stream, FrameInfo& info, int capacity = 4096) {
  auto decoder = Decoder::Create();
  std::vector<float> samples;
  std::vector<float> out(static_cast<size_t>(capacity));
  std::mt19937 rng(7);
  const auto take = [&](const uint8_t* bytes, int count) {
    int written = 0;
    const int status = decoder->Decode(bytes, count, out.data(), capacity, written);
    EXPECT_TRUE(status == kDecodeOk || status == kDecodeNeedMore) << status;
    samples.insert(samples.end(), out.begin(), out.begin() + written);
    return written;
  };
  for (size_t at = 0; at < stream.size();) {
    const size_t piece = std::min<size_t>(1 + rng() % 3000, stream.size() - at);
    take(BytesOf(stream) + at, int(piece));
    at += piece;
  }
  while (take(nullptr, 0) != 0) {
  }
  info = decoder->GetFrameInfo();
  return samples;
}

// The delay of `later` against `earlier` (0 to maxDelay frames) at which channel 0 matches best.
size_t BestDelay(const std::vector<float>& earlier, const std::vector<float>& later, int channels, size_t maxDelay) {
  const size_t stride = size_t(channels);
  const size_t window = 8192;
  const size_t start = 4096;
  size_t best = 0;
  double bestScore = -1e300;
  for (size_t delay = 0; delay <= maxDelay; ++delay) {
    double score = 0;
    for (size_t i = start; i < start + window; i += 2) {
      score += double(earlier[i * stride]) * later[(i + delay) * stride];
    }
    if (score > bestScore) {
      bestScore = score;
      best = delay;
    }
  }
  return best;
}

// SNR of `decoded` moved back by `delay` frames against `reference`, over every frame both hold.
double ChannelSnrDb(const std::vector<float>& reference, const std::vector<float>& decoded, int channels, int channel,
                    size_t delay) {
  const size_t stride = size_t(channels);
  const size_t frames = std::min(reference.size() / stride, decoded.size() / stride - delay);
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double r = reference[i * stride + size_t(channel)];
    const double d = decoded[(i + delay) * stride + size_t(channel)];
    signal += r * r;
    noise += (r - d) * (r - d);
  }
  return noise > 0 ? 10 * std::log10(signal / noise) : 1000;
}

class MpegDecoderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new TempFolder("mpeg-decoder");
    s_samples = test_support::MakeMpegSamples(s_folder->String(), 2.0);
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(s_samples.empty()) << "sox, lame, twolame or ffmpeg failed"; }

  static const MpegSample& Sample(const std::string& name) {
    for (const MpegSample& sample : s_samples) {
      if (sample.name == name) return sample;
    }
    throw std::runtime_error("no sample " + name);
  }
  static std::string Read(const std::string& name) { return test_support::ReadBytes(Sample(name).path); }

  // The stream's frames, the information frame left out.
  static std::vector<std::string> AudioFrames(const std::string& stream) {
    std::vector<std::string> frames;
    for (const auto& [at, length] : test_support::MpegFrameSpans(stream)) frames.push_back(stream.substr(at, length));
    if (!frames.empty() && (frames[0].find("Info") != std::string::npos || frames[0].find("Xing") != std::string::npos)) {
      frames.erase(frames.begin());
    }
    return frames;
  }

  static TempFolder* s_folder;
  static std::vector<MpegSample> s_samples;
};

TempFolder* MpegDecoderTest::s_folder = nullptr;
std::vector<MpegSample> MpegDecoderTest::s_samples;

// Every sample decodes as ffmpeg's own decoder does, once lined up: ffmpeg drops the encoder's
// delay and padding that the information tag names (and the 529 samples of the synthesis), we
// deliver every sample the frames hold.
TEST_F(MpegDecoderTest, DecodesAsFfmpegDoes) {
  for (const MpegSample& sample : s_samples) {
    SCOPED_TRACE(sample.name);
    FrameInfo info;
    const std::vector<float> decoded = DecodeStream(test_support::ReadBytes(sample.path), info);
    std::string errors;
    const std::vector<float> reference =
        test_support::DecodeToFloat(sample.path, sample.ffmpegDecoder, sample.channels, &errors);
    EXPECT_EQ(errors, "");
    ASSERT_GT(reference.size(), 4 * 8192u);
    EXPECT_EQ(info.Channels, sample.channels);
    EXPECT_EQ(info.SampleRate, sample.rate);
    EXPECT_EQ(info.Layer, sample.layer);
    const size_t frames = decoded.size() / size_t(sample.channels);
    const size_t referenceFrames = reference.size() / size_t(sample.channels);
    const size_t expectedDelay = sample.infoTag ? size_t(info.EncoderDelay) + 529 : 0;
    const size_t expectedExtra = sample.infoTag ? size_t(info.EncoderDelay + info.EncoderPadding) : 0;
    if (sample.infoTag) {
      EXPECT_GT(info.EncoderDelay, 0);
      EXPECT_GT(info.TotalFrames, 0);
    }
    EXPECT_EQ(frames, referenceFrames + expectedExtra);
    EXPECT_EQ(BestDelay(reference, decoded, sample.channels, 3000), expectedDelay);
    for (int channel = 0; channel < sample.channels; ++channel) {
      const double snr = ChannelSnrDb(reference, decoded, sample.channels, channel, expectedDelay);
      EXPECT_GE(snr, 60.0) << "channel " << channel;
      std::printf("%s channel %d: %zu frames (ffmpeg %zu), delay %zu, SNR %.1f dB\n", sample.name.c_str(), channel,
                  frames, referenceFrames, expectedDelay, snr);
    }
  }
}

// The steps of a stream that begins with an information frame, read without audio and decoded.
TEST_F(MpegDecoderTest, StepsThroughInformationFrameFirstHeaderAndFrames) {
  const std::string stream = Read("lame-vbr-stereo.mp3");
  auto decoder = Decoder::Create();
  EXPECT_EQ(decoder->Parse(BytesOf(stream), int(stream.size())), kDecodeInfoFrame);
  const VbrTag& tag = decoder->GetVbrTag();
  EXPECT_EQ(tag.Id, 1);
  EXPECT_EQ(tag.SampleRate, 44100);
  EXPECT_EQ(tag.Flags & (kVbrTagFrames | kVbrTagBytes | kVbrTagToc), kVbrTagFrames | kVbrTagBytes | kVbrTagToc);
  EXPECT_EQ(tag.Bytes, int32_t(stream.size()));
  EXPECT_EQ(tag.EncoderDelay, 576);
  EXPECT_GT(tag.EncoderPadding, 0);
  EXPECT_EQ(decoder->GetFrameInfo().TotalFrames, tag.Frames);
  EXPECT_EQ(decoder->Parse(nullptr, 0), kDecodeNewFormat);
  const FrameInfo& info = decoder->GetFrameInfo();
  EXPECT_EQ(info.FirstFramePosition, 0);
  const int64_t first = info.FramePosition;
  const int64_t firstLength = info.FrameLength;
  EXPECT_EQ(first, tag.HeaderSize);
  EXPECT_EQ(decoder->Parse(nullptr, 0), kDecodeOk);
  EXPECT_EQ(info.FramePosition, first);
  EXPECT_EQ(decoder->Parse(nullptr, 0), kDecodeOk);
  EXPECT_EQ(info.FramePosition, first + firstLength);
  EXPECT_EQ(info.FirstFramePosition, 0);
  int frames = 2;
  while (decoder->Parse(nullptr, 0) == kDecodeOk) ++frames;
  EXPECT_EQ(frames, tag.Frames);

  // A full reset forgets the stream; decoding then starts with the information frame again.
  decoder->Reset(false);
  EXPECT_EQ(decoder->GetFrameInfo().SampleRate, 0u);
  EXPECT_EQ(decoder->GetVbrTag().Flags, 0);
  float out[4096];
  int written = -1;
  EXPECT_EQ(decoder->Decode(BytesOf(stream), 100, out, 4096, written), kDecodeNeedMore);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(decoder->Decode(BytesOf(stream) + 100, int(stream.size()) - 100, out, 4096, written), kDecodeOk);
  EXPECT_EQ(written, 4096);
}

// Part of a frame waits for the rest; the first call of a new stream that completes a frame
// delivers its samples at once.
TEST_F(MpegDecoderTest, WaitsForWholeFrames) {
  const std::vector<std::string> frames = AudioFrames(Read("twolame-stereo.mp2"));
  auto decoder = Decoder::Create();
  int16_t out[2 * 1152];
  int written = -1;
  int clipped = -1;
  EXPECT_EQ(decoder->Feed(nullptr, 0), kDecodeOk);
  EXPECT_EQ(decoder->Feed(BytesOf(frames[0]), 0), kDecodeOk);
  EXPECT_EQ(decoder->Decode(BytesOf(frames[0]), 300, out, 2 * 1152, written, clipped), kDecodeNeedMore);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(clipped, 0);
  const std::string rest = frames[0].substr(300) + frames[1];
  EXPECT_EQ(decoder->Decode(BytesOf(rest), int(rest.size()), out, 2 * 1152, written, clipped), kDecodeOk);
  EXPECT_EQ(written, 2 * 1152);
  EXPECT_EQ(decoder->GetFrameInfo().FramePosition, 0);
  EXPECT_EQ(decoder->Decode(nullptr, 0, out, 2 * 1152, written, clipped), kDecodeOk);
  EXPECT_EQ(written, 2 * 1152);
  EXPECT_EQ(decoder->GetFrameInfo().FramePosition, int64_t(frames[0].size()));
  EXPECT_EQ(decoder->GetFrameInfo().FirstFramePosition, 0);
  EXPECT_EQ(decoder->Decode(nullptr, 0, out, 2 * 1152, written, clipped), kDecodeNeedMore);
  EXPECT_EQ(decoder->GetReservoirFrames(), 0u);
}

// A call that cannot take a whole frame gets what fits; the rest comes first in the next call,
// and the samples are those of decoding with room to spare.
TEST_F(MpegDecoderTest, KeepsWhatACallCannotTake) {
  const std::string stream = Read("lame-cbr-mono.mp3");
  FrameInfo info;
  const std::vector<float> whole = DecodeStream(stream, info, 1 << 16);
  auto decoder = Decoder::Create();
  std::vector<float> pieces;
  float out[1000];
  int written = 0;
  EXPECT_EQ(decoder->Decode(BytesOf(stream), int(stream.size()), out, 100, written), kDecodeOk);
  EXPECT_EQ(written, 100);
  pieces.insert(pieces.end(), out, out + written);
  EXPECT_EQ(decoder->Decode(nullptr, 0, out, 1000, written), kDecodeOk);
  EXPECT_EQ(written, 1000);
  pieces.insert(pieces.end(), out, out + written);
  while (decoder->Decode(nullptr, 0, out, 37, written) == kDecodeOk && written != 0) {
    pieces.insert(pieces.end(), out, out + written);
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_GT(decoder->GetReservoirFrames(), 0u);
}

// The first decode call fixes the sample type and form until a reset; a mono stream decoded as
// stereo gives every sample twice, in every sample type.
TEST_F(MpegDecoderTest, OutputFormIsFixedUntilReset) {
  const std::string stream = Read("ffmpeg-mpeg2-mono.mp3");
  auto decoder = Decoder::Create();
  int16_t mono[576 * 4];
  int written = 0;
  int clipped = 0;
  ASSERT_EQ(decoder->Decode(BytesOf(stream), int(stream.size()), mono, 576 * 4, written, clipped), kDecodeOk);
  float asFloat[16];
  EXPECT_EQ(decoder->Decode(nullptr, 0, asFloat, 16, written), kDecodeFailed);
  EXPECT_EQ(decoder->DecodeStereo(nullptr, 0, mono, 16, written, clipped), kDecodeFailed);
  EXPECT_EQ(written, 0);

  decoder->Reset(false);
  int16_t stereo[2 * 576 * 4];
  ASSERT_EQ(decoder->DecodeStereo(BytesOf(stream), int(stream.size()), stereo, 576 * 4, written, clipped), kDecodeOk);
  EXPECT_EQ(written, 576 * 4);
  for (int i = 0; i < 576 * 4; ++i) {
    ASSERT_EQ(stereo[2 * i], mono[i]) << i;
    ASSERT_EQ(stereo[2 * i + 1], mono[i]) << i;
  }
  decoder->Reset(false);
  double asDouble[2 * 576 * 4];
  ASSERT_EQ(decoder->DecodeStereo(BytesOf(stream), int(stream.size()), asDouble, 576 * 4, written), kDecodeOk);
  decoder->Reset(false);
  int32_t asInt32[576 * 4];
  ASSERT_EQ(decoder->Decode(BytesOf(stream), int(stream.size()), asInt32, 576 * 4, written, clipped), kDecodeOk);
  for (int i = 0; i < 576 * 4; ++i) {
    ASSERT_EQ(asDouble[2 * i], mono[i] / 32768.0) << i;
    ASSERT_EQ(asInt32[i], int32_t(mono[i]) * 65536) << i;
  }
}

// A reset that keeps the format goes on at any frame of the stream without a first-header step.
TEST_F(MpegDecoderTest, ResetKeepingTheFormatGoesOnAtAnyFrame) {
  const std::vector<std::string> frames = AudioFrames(Read("twolame-stereo.mp2"));
  auto decoder = Decoder::Create();
  ASSERT_EQ(decoder->Parse(BytesOf(frames[0]), int(frames[0].size())), kDecodeNewFormat);
  ASSERT_EQ(decoder->Parse(nullptr, 0), kDecodeOk);
  decoder->Reset(true);
  EXPECT_EQ(decoder->GetFrameInfo().SampleRate, 44100u);
  EXPECT_EQ(decoder->Parse(BytesOf(frames[5]), int(frames[5].size())), kDecodeOk);
  EXPECT_EQ(decoder->GetFrameInfo().FirstFramePosition, 0);

  // A decoder made with a stream's frame information takes that stream after such a reset.
  FrameInfo info = decoder->GetFrameInfo();
  auto second = Decoder::Create(&info);
  EXPECT_EQ(second->GetFrameInfo().SampleRate, 44100u);
  second->Reset(true);
  float out[2 * 1152];
  int written = 0;
  const std::string two = frames[7] + frames[8];
  EXPECT_EQ(second->Decode(BytesOf(two), int(two.size()), out, 1152, written), kDecodeOk);
  EXPECT_EQ(written, 1152);
}

// Where a run of frames begins: after bytes that are no frames, after a false sync word, and
// not before enough frames are there to tell.
TEST_F(MpegDecoderTest, FindSyncFindsRunsOfFrames) {
  const std::vector<std::string> frames = AudioFrames(Read("lame-cbr-stereo.mp3"));
  std::string five;
  for (int i = 0; i < 5; ++i) five += frames[size_t(i)];
  auto decoder = Decoder::Create();
  int offset = -1;
  const std::string zeros(1000, '\0');
  const std::string afterZeros = zeros + five;
  EXPECT_EQ(decoder->FindSync(BytesOf(afterZeros), int(afterZeros.size()), offset, 3), kDecodeOk);
  EXPECT_EQ(offset, 1000);
  EXPECT_EQ(decoder->GetFrameInfo().SampleRate, 0u);  // left reset

  // Fewer than 2 frames wanted means 3: two frames are not enough, three are.
  const std::string two = zeros + frames[0] + frames[1];
  EXPECT_EQ(decoder->FindSync(BytesOf(two), int(two.size()), offset, 1), kDecodeNeedMore);
  const std::string three = two + frames[2];
  EXPECT_EQ(decoder->FindSync(BytesOf(three), int(three.size()), offset, 0), kDecodeOk);
  EXPECT_EQ(offset, 1000);

  // A sync word whose frame does not lead to the next is passed over.
  std::string stray = "\xFF\xFB\x90\x64";
  stray += std::string(60, '\x55');
  const std::string afterStray = stray + five;
  EXPECT_EQ(decoder->FindSync(BytesOf(afterStray), int(afterStray.size()), offset, 4), kDecodeOk);
  EXPECT_EQ(offset, int(stray.size()));
  EXPECT_EQ(decoder->FindSync(BytesOf(afterStray), int(afterStray.size()), offset, 6), kDecodeNeedMore);
  // So is one claiming a long frame (1440 bytes: 320 kbit/s at 32 kHz), as a stray sync word in
  // the last bytes of a file does, whether that frame or the next one would run past the bytes.
  const std::string longStray = std::string("\xFF\xFB\xE8\x64") + std::string(10, '\x55');
  for (const int count : {3, 4}) {
    std::string beforeEnd = longStray;
    for (int i = 0; i < count; ++i) beforeEnd += frames[size_t(i)];
    ASSERT_LT(beforeEnd.size(), count == 3 ? 1440u : 2880u);
    EXPECT_EQ(decoder->FindSync(BytesOf(beforeEnd), int(beforeEnd.size()), offset, 3), kDecodeOk) << count;
    EXPECT_EQ(offset, int(longStray.size())) << count;
  }

  EXPECT_EQ(decoder->FindSync(nullptr, 0, offset, 3), kDecodeNeedMore);
  EXPECT_EQ(decoder->FindSync(BytesOf(zeros), int(zeros.size()), offset, 3), kDecodeNeedMore);
  EXPECT_EQ(offset, 0);
}

// An MP3 that ffmpeg (through lame) makes of a tone, without tags before the stream; empty when
// ffmpeg fails.
std::string MakeToneMp3(const std::string& path, int frequency, double seconds, int channels, int rate,
                        const std::string& bitRate) {
  const test_support::ToolResult made = test_support::RunTool(
      {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
       "sine=f=" + std::to_string(frequency) + ":d=" + std::to_string(seconds), "-ac", std::to_string(channels), "-ar",
       std::to_string(rate), "-c:a", "libmp3lame", "-b:a", bitRate, "-id3v2_version", "0", "-y", path});
  return made.exitCode == 0 ? test_support::ReadBytes(path) : std::string();
}

// An ID3v2.3 tag holding one picture of `size` random bytes with sync words among them: headers
// of the stream's own kind (MPEG-1 layer III, 44.1 kHz, stereo) and of others.
std::string PictureTag(size_t size) {
  std::mt19937 rng(62);
  std::string picture(size, '\0');
  for (char& byte : picture) byte = char(rng());
  const char* headers[] = {"\xFF\xFB\x90\x64", "\xFF\xFB\xB0\x00", "\xFF\xF3\x60\xC4", "\xFF\xFD\x94\x04"};
  for (size_t at = 0; at + 4 < size; at += 97 + rng() % 300) picture.replace(at, 4, headers[rng() % 4], 4);
  std::string frame = std::string("\0image/jpeg\0\x03\0", 14) + picture;
  const auto bigEndian = [](size_t value, int shift) {
    std::string bytes;
    for (int i = 3; i >= 0; --i) bytes += char((value >> (shift * i)) & ((1u << shift) - 1));
    return bytes;
  };
  frame = "APIC" + bigEndian(frame.size(), 8) + std::string(2, '\0') + frame;
  return std::string("ID3\x03\0\0", 6) + bigEndian(frame.size(), 7) + frame;
}

// A picture in a tag before the stream hides sync words that lead nowhere: the decoder starts at
// the stream's first frame and decodes what ffmpeg does, no frame fewer and no noise.
TEST_F(MpegDecoderTest, SyncWordsInATagBeforeTheStreamAreNoFrames) {
  const std::string path = s_folder->String() + "/tagged.mp3";
  const std::string stream = MakeToneMp3(s_folder->String() + "/untagged.mp3", 440, 10, 2, 44100, "128k");
  ASSERT_FALSE(stream.empty());
  test_support::WriteBytes(path, PictureTag(64 * 1024) + stream);
  FrameInfo info;
  const std::vector<float> decoded = DecodeStream(test_support::ReadBytes(path), info);
  const std::vector<float> reference = test_support::DecodeToFloat(path, "mp3float", 2);
  ASSERT_EQ(reference.size(), 2 * 441000u);
  EXPECT_EQ(info.Channels, 2);
  EXPECT_EQ(info.SampleRate, 44100u);
  EXPECT_EQ(decoded.size() / 2, reference.size() / 2 + size_t(info.EncoderDelay + info.EncoderPadding));
  const size_t delay = size_t(info.EncoderDelay) + 529;
  for (int channel = 0; channel < 2; ++channel) {
    const double snr = ChannelSnrDb(reference, decoded, 2, channel, delay);
    EXPECT_GE(snr, 60.0) << "channel " << channel;
    std::printf("after a tag: channel %d: %zu frames (ffmpeg %zu), SNR %.1f dB\n", channel, decoded.size() / 2,
                reference.size() / 2, snr);
  }
}

// Two streams joined end to end, each with its information frame, stereo then mono or both of
// one layout: both are decoded whole as ffmpeg decodes each file alone (a mono one in both
// channels), and the second information frame is a header, not a frame of silence.
TEST_F(MpegDecoderTest, DecodesBothStreamsOfAJoin) {
  for (const int secondChannels : {1, 2}) {
    SCOPED_TRACE(secondChannels);
    const std::string firstPath = s_folder->String() + "/join-stereo.mp3";
    const std::string secondPath = s_folder->String() + "/join-second.mp3";
    const std::string first = MakeToneMp3(firstPath, 440, 3, 2, 48000, "128k");
    const std::string second =
        MakeToneMp3(secondPath, 1000, 3, secondChannels, 48000, secondChannels == 1 ? "64k" : "128k");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string joined = first + second;
    auto decoder = Decoder::Create();
    std::vector<float> decoded;
    std::vector<float> out(2 * 4096);
    for (size_t at = 0;;) {
      const int piece = int(std::min<size_t>(1000, joined.size() - at));
      int written = 0;
      const int status =
          decoder->DecodeStereo(piece != 0 ? BytesOf(joined) + at : nullptr, piece, out.data(), 4096, written);
      ASSERT_TRUE(status == kDecodeOk || status == kDecodeNeedMore) << status;
      decoded.insert(decoded.end(), out.begin(), out.begin() + 2 * written);
      at += size_t(piece);
      if (piece == 0 && written == 0) break;
    }
    const size_t firstFrames = 1152 * AudioFrames(first).size();
    const size_t secondFrames = 1152 * AudioFrames(second).size();
    ASSERT_EQ(decoded.size() / 2, firstFrames + secondFrames);
    const std::vector<float> firstDecoded(decoded.begin(), decoded.begin() + std::ptrdiff_t(2 * firstFrames));
    std::vector<float> secondDecoded(decoded.begin() + std::ptrdiff_t(2 * firstFrames), decoded.end());
    if (secondChannels == 1) {
      std::vector<float> left;
      for (size_t i = 0; i < secondFrames; ++i) {
        ASSERT_EQ(secondDecoded[2 * i], secondDecoded[2 * i + 1]) << i;
        left.push_back(secondDecoded[2 * i]);
      }
      secondDecoded = left;
    }
    // Both files come from lame through ffmpeg: 576 samples of encoder delay, and the decoder's 529.
    const std::vector<float> firstReference = test_support::DecodeToFloat(firstPath, "mp3float", 2);
    const std::vector<float> secondReference = test_support::DecodeToFloat(secondPath, "mp3float", secondChannels);
    ASSERT_EQ(firstReference.size(), 2 * 144000u);
    ASSERT_EQ(secondReference.size(), size_t(secondChannels) * 144000u);
    for (int channel = 0; channel < 2; ++channel) {
      const double snr = ChannelSnrDb(firstReference, firstDecoded, 2, channel, 576 + 529);
      EXPECT_GE(snr, 60.0) << "channel " << channel;
      std::printf("joined, first part: channel %d: %zu frames (ffmpeg %zu), SNR %.1f dB\n", channel, firstFrames,
                  firstReference.size() / 2, snr);
    }
    for (int channel = 0; channel < secondChannels; ++channel) {
      const double snr = ChannelSnrDb(secondReference, secondDecoded, secondChannels, channel, 576 + 529);
      EXPECT_GE(snr, 60.0) << "channel " << channel;
      std::printf("joined, %s second part: channel %d: %zu frames (ffmpeg %zu), SNR %.1f dB\n",
                  secondChannels == 1 ? "mono" : "stereo", channel, secondFrames,
                  secondReference.size() / size_t(secondChannels), snr);
    }
    EXPECT_EQ(decoder->GetFrameInfo().Channels, secondChannels);
  }
}

// A stream of two frames of 96 bytes joined after another, all fed at once: the library's first
// look at it reaches past the last byte, so its frames wait for the end of the data to be said,
// and then decode as ffmpeg decodes them alone.
TEST_F(MpegDecoderTest, AShortStreamEndingAJoinIsDecodedAtTheEndOfTheData) {
  const std::string first = MakeToneMp3(s_folder->String() + "/short-join-stereo.mp3", 440, 1, 2, 48000, "128k");
  const std::vector<std::string> mono =
      AudioFrames(MakeToneMp3(s_folder->String() + "/short-join-mono.mp3", 997, 1, 1, 48000, "32k"));
  ASSERT_FALSE(first.empty());
  ASSERT_GE(mono.size(), 2u);
  ASSERT_EQ(mono[0].size() + mono[1].size(), 192u);
  const std::string twoFramesPath = s_folder->String() + "/two-frames.mp3";
  test_support::WriteBytes(twoFramesPath, mono[0] + mono[1]);
  const std::vector<float> reference = test_support::DecodeToFloat(twoFramesPath, "mp3float", 1);
  ASSERT_EQ(reference.size(), 2 * 1152u);

  const std::string joined = first + mono[0] + mono[1];
  auto decoder = Decoder::Create();
  std::vector<float> decoded;
  std::vector<float> out(2 * 4096);
  const auto decodeAll = [&](const uint8_t* bytes, int count) {
    for (int written = 1; written != 0; bytes = nullptr, count = 0) {
      const int status = decoder->DecodeStereo(bytes, count, out.data(), 4096, written);
      ASSERT_TRUE(status == kDecodeOk || status == kDecodeNeedMore) << status;
      decoded.insert(decoded.end(), out.begin(), out.begin() + 2 * written);
    }
  };
  decodeAll(BytesOf(joined), int(joined.size()));
  const size_t firstFrames = 1152 * AudioFrames(first).size();
  EXPECT_EQ(decoded.size() / 2, firstFrames);
  decoder->SetEndOfData();
  decodeAll(nullptr, 0);
  ASSERT_EQ(decoded.size() / 2, firstFrames + 2 * 1152);
  std::vector<float> monoDecoded;
  for (size_t i = firstFrames; i < decoded.size() / 2; ++i) monoDecoded.push_back(decoded[2 * i]);
  EXPECT_GE(ChannelSnrDb(reference, monoDecoded, 1, 0, 0), 60.0);
}

}  // namespace
}  // namespace MPEG
