// MPEG files joined end to end as `cat` makes them, with what such joins bring: a later part
// that starts with its encoder's information frame (a header, not audio), bytes between the
// parts (junk, an ID3v1 tag, random data) that are no frames, a part of another layout in the
// middle of a file, and a free-format part (whose frames do not give their length) that the
// stream ends before. What the stream says it holds is what it delivers, every position delivers
// from its sample, and the end is where it says. The reference is ffmpeg's decode of each part
// alone, converted to the first part's layout. And a WAVE file followed by more bytes (a second
// WAVE file, a few stray bytes) is read to the end of its own RIFF.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "media/files/media_file_factory.h"
#include "support/joined_parts.h"
#include "support/media_file_pull.h"
#include "support/media_file_samples.h"
#include "support/media_test_support.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace media {
namespace {

using test_support::MadePart;
using test_support::Part;
using test_support::WidePath;

constexpr double kMinSnrDb = 60.0;
constexpr size_t kReadFrames = 4096;
// sox ends a resampled part a few frames apart from the stream's converter, and its last
// samples differ: the parts after it may sit that far off, and those samples are not judged.
constexpr int64_t kResampledSlack = 4;
constexpr size_t kResamplerTail = 64;

// One part of a joined file: the bytes before it, the part and its tone.
struct Piece {
  std::string before;
  Part part;
  double tone;
};

struct JoinCase {
  const char* name;
  std::vector<Piece> pieces;
  size_t audioParts;     // the leading parts the stream delivers
  bool denseAroundJoin;  // 20 positions over the frames on both sides of the first join
  bool inWave = false;   // the joined frames are the data of a WAVE file (its first part copied by ffmpeg)
};

// A 128-byte ID3v1 tag with a title and no genre.
std::string Id3v1Tag(const std::string& title) {
  std::string tag = "TAG" + title;
  tag.resize(127, '\0');
  return tag + '\xff';
}

uint32_t LoadLE32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void StoreLE32(std::string& bytes, size_t at, uint64_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xff);
}

// `wave`, whose data chunk comes last (as ffmpeg writes it), with `more` added to its data.
std::string WithMoreData(std::string wave, const std::string& more) {
  size_t at = 12;
  while (at + 8 <= wave.size() && wave.compare(at, 4, "data") != 0) {
    const uint32_t size = LoadLE32(wave, at + 4);
    at += 8 + uint64_t{size} + (size & 1);
  }
  EXPECT_LE(at + 8, wave.size()) << "no data chunk";
  if (at + 8 > wave.size()) return std::string();
  wave += more;
  StoreLE32(wave, at + 4, wave.size() - at - 8);
  StoreLE32(wave, 4, wave.size() - 8);
  return wave;
}

std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = char(random() & 0xff);
  return bytes;
}

// The media file over `path` streaming 32-bit floats at `rate` and `channels`; null when it does
// not open.
MediaFilePtr OpenStreaming(const std::string& path, uint32_t rate, int channels) {
  MediaFilePtr file = OpenMediaFile(WidePath(path));
  const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, rate, uint32_t(channels));
  return file && file->SetupAudioStreaming(0, format, L"main") ? file : nullptr;
}

// SNR of `frames` delivered from `deliveredFrame` against the reference from `referenceFrame`;
// 0 dB when either holds fewer.
double SnrFrom(const std::vector<float>& reference, size_t referenceFrame, const std::vector<float>& delivered,
               int64_t deliveredFrame, size_t frames, int channels) {
  const size_t c = size_t(channels);
  if (deliveredFrame < 0 || (size_t(deliveredFrame) + frames) * c > delivered.size() ||
      (referenceFrame + frames) * c > reference.size() || frames == 0)
    return 0;
  return test_support::SpanSnrDb(reference.data() + referenceFrame * c, delivered.data() + size_t(deliveredFrame) * c,
                                 frames * c);
}

// Where each delivered part starts in the stream less where it starts in the reference: 0 until
// a resampled part has passed, then the shift within the slack that matches the part best.
std::vector<int64_t> PartShifts(const test_support::JoinedReference& reference, const std::vector<float>& delivered,
                                const JoinCase& test, int channels) {
  std::vector<int64_t> shifts;
  int64_t slack = 0;
  for (size_t k = 0; k < test.audioParts; ++k) {
    int64_t best = 0;
    double bestSnr = -1;
    for (int64_t shift = -slack; shift <= slack; ++shift) {
      const double snr = SnrFrom(reference.samples, reference.starts[k], delivered,
                                 int64_t(reference.starts[k]) + shift, 8192, channels);
      if (snr > bestSnr) {
        bestSnr = snr;
        best = shift;
      }
    }
    shifts.push_back(best);
    if (test.pieces[k].part.rate != test.pieces[0].part.rate) slack = kResampledSlack;
  }
  return shifts;
}

// The positions to try and the reference frame each one should deliver from: ten at random in
// each part, the samples around each join, and for `denseAroundJoin` twenty more around the
// first.
std::vector<std::pair<int64_t, size_t>> PositionsOf(const test_support::JoinedReference& reference,
                                                    const std::vector<int64_t>& shifts, const JoinCase& test,
                                                    std::mt19937& random) {
  std::vector<std::pair<int64_t, size_t>> positions;
  const uint32_t rate = test.pieces[0].part.rate;
  for (size_t k = 0; k < test.audioParts; ++k) {
    const bool resampled = test.pieces[k].part.rate != rate;
    const size_t from = reference.starts[k];
    const size_t to = reference.starts[k + 1] - kReadFrames - (resampled ? kResamplerTail : 0);
    for (int i = 0; i < 10; ++i) {
      const size_t frame = std::uniform_int_distribution<size_t>(from, to - 1)(random);
      positions.emplace_back(int64_t(frame) + shifts[k], frame);
    }
    if (k == 0) continue;
    std::vector<int64_t> around = {0, 1, 3000};
    if (test.pieces[k - 1].part.rate == rate) around.push_back(-1);
    if (test.denseAroundJoin && k == 1) {
      for (int64_t step = -10; step < 10; ++step) around.push_back(step * 577);
    }
    for (const int64_t offset : around) {
      positions.emplace_back(int64_t(from) + offset + shifts[k], size_t(int64_t(from) + offset));
    }
  }
  return positions;
}

// What a fresh open set to `wanted` fails of: its first buffer stamped `wanted`, then 4096
// frames that match the reference from `referenceFrame`. Empty when it holds.
std::string PositionFault(const std::string& path, const Part& layout, const std::vector<float>& reference,
                          int64_t wanted, size_t referenceFrame) {
  MediaFilePtr file = OpenStreaming(path, layout.rate, layout.channels);
  if (!file) return "not opened";
  if (!file->SetPositionBySamples(SampleCounter(wanted, layout.rate))) return "refused";
  const test_support::PulledStream read = test_support::PullStream(*file, uint32_t(layout.channels), kReadFrames);
  if (read.firstTimestamp != wanted) return "stamped " + std::to_string(read.firstTimestamp);
  const double snr = SnrFrom(reference, referenceFrame, read.samples, 0, kReadFrames, layout.channels);
  return snr >= kMinSnrDb ? std::string() : std::to_string(snr) + " dB";
}

// What the reported end fails of: a position there is taken and delivers nothing, one past it
// is refused. Empty when it holds.
std::string EndFault(const std::string& path, const Part& layout, int64_t reported) {
  MediaFilePtr file = OpenStreaming(path, layout.rate, layout.channels);
  if (!file) return "not opened";
  if (!file->SetPositionBySamples(SampleCounter(reported, layout.rate))) return "the end refused";
  if (!test_support::PullStream(*file, uint32_t(layout.channels)).samples.empty()) return "audio past the end";
  if (file->SetPositionBySamples(SampleCounter(reported + 1, layout.rate))) return "past the end taken";
  return std::string();
}

class MediaFileJoinOneLayoutTest : public MediaLibraryTest {
 protected:
  void SetUp() override { _folder = std::make_unique<test_support::TempFolder>("media-file-join-one-layout"); }

  std::unique_ptr<test_support::TempFolder> _folder;
};

TEST_F(MediaFileJoinOneLayoutTest, EveryPartIsDeliveredOnceAndNothingBetweenThemIsAudio) {
  const Part cbr{};
  const Part cbrInfo{.infoTag = true};
  const std::vector<JoinCase> cases = {
      {"cat, the second part's information frame", {{"", cbrInfo, 440}, {"", cbrInfo, 1000}}, 2, true},
      {"1000 junk bytes between", {{"", cbrInfo, 440}, {std::string(1000, '\x55'), cbr, 1000}}, 2, false},
      {"an ID3v1 tag between", {{"", cbr, 440}, {Id3v1Tag("first part"), cbr, 1000}}, 2, false},
      {"300 kB of random bytes between",
       {{"", cbrInfo, 440}, {RandomBytes(300000, 20261218), cbrInfo, 1000}}, 2, false},
      {"48 kHz in the middle of 44.1 kHz",
       {{"", cbr, 440}, {"", Part{.rate = 48000}, 1000}, {"", cbr, 700}}, 3, false},
      {"32 kHz in the middle of 44.1 kHz",
       {{"", cbr, 440}, {"", Part{.rate = 32000}, 1000}, {"", cbr, 700}}, 3, false},
      {"stereo in the middle of mono",
       {{"", Part{.channels = 1}, 440}, {"", cbr, 1000}, {"", Part{.channels = 1}, 700}}, 3, false},
      {"free format after constant bit rate", {{"", cbrInfo, 440}, {"", Part{.freeFormat = true}, 1000}}, 1, false},
      {"a WAVE file's MPEG data, junk and an information frame between",
       {{"", cbrInfo, 440}, {std::string(1000, '\x55'), cbrInfo, 1000}}, 2, true, true},
  };
  std::mt19937 random(20261218);
  for (const JoinCase& test : cases) {
    SCOPED_TRACE(test.name);
    const Part& layout = test.pieces[0].part;
    const int channels = layout.channels;
    const std::string joined = _folder->Sub(test.inWave ? "joined.wav" : "joined.mp3");
    std::string first;  // the first part, then the rest
    std::string rest;
    std::vector<MadePart> made;
    for (size_t k = 0; k < test.pieces.size(); ++k) {
      const Piece& piece = test.pieces[k];
      std::string path = test_support::MakePart(_folder->Sub("part" + std::to_string(k) + ".mp3"), piece.part,
                                                piece.tone);
      ASSERT_FALSE(path.empty()) << "the tools could not make part " << k;
      if (test.inWave && k == 0) {
        const std::string wave = _folder->Sub("part0.wav");
        ASSERT_EQ(test_support::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-c:a", "copy", wave})
                      .exitCode,
                  0);
        path = wave;
      }
      (k == 0 ? first : rest) += piece.before + test_support::ReadBytes(path);
      if (k < test.audioParts) made.push_back({path, piece.part});
    }
    test_support::WriteBytes(joined, test.inWave ? WithMoreData(first, rest) : first + rest);
    const test_support::JoinedReference reference = test_support::ReferenceOfParts(*_folder, made);
    ASSERT_FALSE(reference.samples.empty());
    const size_t referenceFrames = reference.starts.back();

    MediaFilePtr file = OpenStreaming(joined, layout.rate, channels);
    if (!file) {
      ADD_FAILURE() << "not opened";
      std::printf("%s: not opened; reference %zu\n", test.name, referenceFrames);
      continue;
    }
    const std::vector<float> delivered = test_support::PullStream(*file, uint32_t(channels)).samples;
    const size_t deliveredFrames = delivered.size() / size_t(channels);
    const int64_t reported = std::llround(file->GetDuration() * layout.rate);
    bool resampled = false;
    for (size_t k = 0; k < test.audioParts; ++k) resampled |= test.pieces[k].part.rate != layout.rate;
    EXPECT_EQ(reported, int64_t(deliveredFrames));
    EXPECT_LE(std::abs(int64_t(deliveredFrames) - int64_t(referenceFrames)), resampled ? kResampledSlack : 0)
        << "delivered " << deliveredFrames << ", reference " << referenceFrames;

    const std::vector<int64_t> shifts = PartShifts(reference, delivered, test, channels);
    std::string snrs;
    for (size_t k = 0; k < test.audioParts; ++k) {
      const bool tail = test.pieces[k].part.rate != layout.rate;
      const size_t frames = reference.starts[k + 1] - reference.starts[k] - (tail ? kResamplerTail : 0);
      const double snr = SnrFrom(reference.samples, reference.starts[k], delivered,
                                 int64_t(reference.starts[k]) + shifts[k], frames, channels);
      EXPECT_GE(snr, kMinSnrDb) << "part " << k << " (shifted " << shifts[k] << ")";
      snrs += " " + std::to_string(std::lround(snr));
    }

    const std::vector<std::pair<int64_t, size_t>> positions = PositionsOf(reference, shifts, test, random);
    size_t failed = 0;
    std::string faults;
    for (const auto& [wanted, referenceFrame] : positions) {
      const std::string fault = PositionFault(joined, layout, reference.samples, wanted, referenceFrame);
      if (fault.empty()) continue;
      if (++failed <= 5) faults += " " + std::to_string(wanted) + ": " + fault + ";";
    }
    EXPECT_EQ(failed, 0u) << "first faults:" << faults;
    const std::string endFault = EndFault(joined, layout, reported);
    EXPECT_EQ(endFault, "");
    std::printf("%s: reported %lld, delivered %zu, reference %zu; part SNR%s dB; positions failed %zu of %zu; end %s\n",
                test.name, static_cast<long long>(reported), deliveredFrames, referenceFrames, snrs.c_str(), failed,
                positions.size(), endFault.empty() ? "holds" : endFault.c_str());
  }
}

TEST_F(MediaFileJoinOneLayoutTest, AWaveFileIsReadToTheEndOfItsRiffWhateverFollowsIt) {
  // Two 16-bit PCM WAVE files of tones, 2 s and 3 s.
  const auto makeWave = [&](const std::string& name, double seconds, int tone) {
    const std::string path = _folder->Sub(name);
    const test_support::ToolResult made = test_support::RunTool(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=0.5*sin(2*PI*" + std::to_string(tone) + "*t)|0.4*sin(2*PI*660*t):s=44100:d=" +
             std::to_string(seconds),
         "-c:a", "pcm_s16le", path});
    return made.exitCode == 0 ? path : std::string();
  };
  const std::string first = makeWave("a.wav", 2, 440);
  const std::string second = makeWave("b.wav", 3, 1000);
  ASSERT_FALSE(first.empty() || second.empty()) << "ffmpeg could not make the files";
  // 16-bit samples as floats are exact: ffmpeg's read of the first file alone is what it holds.
  const std::vector<float> reference = test_support::FfmpegDecodeOfEveryFrame(first, 2);
  ASSERT_FALSE(reference.empty());
  const struct {
    const char* name;
    std::string after;
  } cases[] = {
      {"a second WAVE file after it", test_support::ReadBytes(second)},
      {"100 bytes after it", RandomBytes(100, 20261218)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string joined = _folder->Sub("joined.wav");
    test_support::WriteBytes(joined, test_support::ReadBytes(first) + test.after);
    MediaFilePtr file = OpenStreaming(joined, 44100, 2);
    if (!file) {
      ADD_FAILURE() << "not opened";
      std::printf("%s: not opened; reference %zu\n", test.name, reference.size() / 2);
      continue;
    }
    const std::vector<float> delivered = test_support::PullStream(*file, 2).samples;
    const int64_t reported = std::llround(file->GetDuration() * 44100);
    EXPECT_EQ(reported, int64_t(reference.size() / 2));
    EXPECT_TRUE(delivered == reference) << "delivered " << delivered.size() / 2 << " frames";
    std::printf("%s: reported %lld, delivered %zu, reference %zu, %s\n", test.name, static_cast<long long>(reported),
                delivered.size() / 2, reference.size() / 2, delivered == reference ? "equal" : "not equal");
  }
}

}  // namespace
}  // namespace media
