// The MPEG audio stream parser on streams of frames built here (headers over silent bodies, so
// that sizes, padding and bit rates are exactly what each case needs) and on the reference
// encoders' streams: frame-size classes, frame counts, the tail scan and the index, seeks to
// exact bytes, stray sync words, frames that cannot be read, and the frames handed out.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "media/codecs/mpeg/mpeg1_audio_stream_parser.h"
#include "media/codecs/mpeg/mpeg_frame_header.h"
#include "support/media_test_support.h"
#include "support/memory_reader.h"
#include "support/mpeg_frames.h"
#include "support/mpeg_mutation.h"
#include "support/mpeg_samples.h"
#include "support/temp_folder.h"

namespace media {
namespace {

using test_support::MemoryReader;
using test_support::MpegFrame;
using test_support::Repeat;

constexpr int k128k = test_support::kLayer3At128k;
constexpr int k160k = test_support::kLayer3At160k;
constexpr int k320k = test_support::kLayer3At320k;
constexpr int k44100 = test_support::kRate44100;
constexpr int k48000 = test_support::kRate48000;

class MpegStreamParserTest : public MediaLibraryTest {
 protected:
  // A parser over `bytes` (data from `offset`, to the end) opened in `mode`.
  Mpeg1AudioStreamParserPtr OpenOver(const std::string& bytes, int32_t mode = kMpeg1ParseIndexVarying,
                                     uint64_t offset = 0) {
    _reader = std::make_unique<MemoryReader>(bytes);
    Mpeg1AudioStreamParserPtr parser = CreateMpeg1AudioStreamParser(_reader.get(), offset, bytes.size() - offset);
    EXPECT_TRUE(parser);
    _opened = parser && parser->Open(mode);
    return parser;
  }

  std::unique_ptr<MemoryReader> _reader;
  bool _opened = false;
};

TEST_F(MpegStreamParserTest, ClassesFollowTheFrameSizes) {
  const std::string padded48 = MpegFrame(3, k128k, k48000, true);
  const std::string plain48 = MpegFrame(3, k128k, k48000, false);
  ASSERT_EQ(plain48.size(), 384u);
  struct Case {
    const char* name;
    std::string stream;
    Mpeg1FrameSizeClass frameClass;
    uint32_t frameBytes;
    uint64_t frames;
    uint32_t bitRate;
  };
  const std::vector<Case> cases = {
      {"417 and 418 bytes", test_support::MpegStream44k(500), Mpeg1FrameSizeClass::Varying, 417, 500, 128},
      {"384 bytes", Repeat(plain48, 500), Mpeg1FrameSizeClass::Constant, 384, 500, 128},
      {"385 bytes, all padded", Repeat(padded48, 500), Mpeg1FrameSizeClass::ConstantPadded, 385, 500, 128},
      // The first frame does not count among the sizes.
      {"a longer first frame", padded48 + Repeat(plain48, 499), Mpeg1FrameSizeClass::Constant, 384, 500, 128},
      {"a short stream", Repeat(plain48, 40), Mpeg1FrameSizeClass::Constant, 384, 40, 128},
      {"one frame", plain48, Mpeg1FrameSizeClass::Constant, 384, 1, 128},
      // A bit rate that changes, in the last hundred frames or at the start.
      {"a change in the tail", Repeat(plain48, 400) + Repeat(MpegFrame(3, k160k, k48000, false), 60),
       Mpeg1FrameSizeClass::Indexed, 1, 460, 1},
      {"a change at the start", Repeat(plain48, 10) + Repeat(MpegFrame(3, k160k, k48000, false), 300),
       Mpeg1FrameSizeClass::Indexed, 1, 310, 1},
  };
  for (const Case& c : cases) {
    Mpeg1AudioStreamParserPtr parser = OpenOver(c.stream);
    ASSERT_TRUE(_opened) << c.name;
    EXPECT_EQ(parser->GetFrameSizeClass(), c.frameClass) << c.name;
    EXPECT_EQ(parser->GetFrameBytes(), c.frameBytes) << c.name;
    EXPECT_EQ(parser->GetFrameCount(), c.frames) << c.name;
    EXPECT_EQ(parser->GetTotalSamples(), c.frames * 1152) << c.name;
    EXPECT_EQ(parser->GetBitrate(), c.bitRate) << c.name;
    // Every frame is indexed, whatever its class.
    EXPECT_EQ(parser->GetIndexEntries(), c.frames + 1) << c.name;
    EXPECT_EQ(parser->GetCodecType(), AudioCodecType::MP3) << c.name;
    EXPECT_EQ(parser->GetPrerollSamples(), 3456u) << c.name;
  }

  // Statistics only: a varying bit rate is refused, a constant one is counted without an index.
  OpenOver(cases[6].stream, kMpeg1ParseStatistics);
  EXPECT_FALSE(_opened);
  Mpeg1AudioStreamParserPtr counted = OpenOver(cases[0].stream, kMpeg1ParseStatistics);
  ASSERT_TRUE(_opened);
  EXPECT_EQ(counted->GetFrameSizeClass(), Mpeg1FrameSizeClass::Varying);
  EXPECT_EQ(counted->GetFrameCount(), 500u);
  EXPECT_EQ(counted->GetIndexEntries(), 0u);

  Mpeg1AudioStreamParserPtr layer2 = OpenOver(Repeat(MpegFrame(2, 10, k48000, false), 50));
  ASSERT_TRUE(_opened);
  EXPECT_EQ(layer2->GetCodecType(), AudioCodecType::MP2);
  EXPECT_EQ(layer2->GetPrerollSamples(), 2304u);
  // Layer III seeks back over the frames that the bit reservoir's reach (511 bytes, 255 in
  // MPEG-2) spans, and two granules more: two 208-byte MPEG-2 frames of 576 samples, and nine
  // 96-byte MPEG-1 frames of 32 kbit/s.
  Mpeg1AudioStreamParserPtr mpeg2 = OpenOver(Repeat(test_support::MpegFrame(3, 8, 0, false, true), 50));
  ASSERT_TRUE(_opened);
  EXPECT_EQ(mpeg2->GetFrameSamples(), 576u);
  EXPECT_EQ(mpeg2->GetPrerollSamples(), 2 * 576u + 2 * 576u);
  Mpeg1AudioStreamParserPtr lowRate = OpenOver(Repeat(MpegFrame(3, 1, k48000, false), 50));
  ASSERT_TRUE(_opened);
  EXPECT_EQ(lowRate->GetPrerollSamples(), 9 * 1152u + 2 * 576u);
  const auto parameters = layer2->GetCodecParameters();
  ASSERT_TRUE(parameters);
  EXPECT_EQ(parameters->ToString(), L"MPEG V1 Layer2 192Kbps JointStereo no padding no emphasis");
}

// Counting only, positions come from the frame sizes.
TEST_F(MpegStreamParserTest, ConstantFramesSeekToExactBytes) {
  const std::string junk = "not audio";
  Mpeg1AudioStreamParserPtr parser =
      OpenOver(junk + Repeat(MpegFrame(3, k128k, k48000, false), 300), kMpeg1ParseStatistics);
  ASSERT_TRUE(_opened);
  EXPECT_EQ(parser->GetFirstFrameOffset(), junk.size());
  for (const uint64_t frame : {120u, 7u, 297u, 0u}) {
    ASSERT_TRUE(parser->Seek(int64_t(frame * 1152 + 5))) << frame;
    EXPECT_EQ(parser->GetBytePosition(), junk.size() + frame * 384) << frame;
    EXPECT_EQ(parser->GetPosition(), frame * 1152);
    AudioBufferPtr read = parser->ReadFrame();
    ASSERT_TRUE(read) << frame;
    EXPECT_EQ(read->GetDataSize(), 384u);
    EXPECT_EQ(read->GetTimestamp(), int64_t(frame * 1152));
    EXPECT_EQ(read->GetCodecType(), AudioCodecType::MP3);
    EXPECT_EQ(parser->GetPosition(), (frame + 1) * 1152);
  }
  // The current frame needs no reading; past the end, and in the last two frames (where no run
  // of three frames can confirm a position), there is nothing to read.
  const size_t reads = _reader->reads.size();
  EXPECT_TRUE(parser->Seek(1152));
  EXPECT_EQ(_reader->reads.size(), reads);
  for (const int64_t sample : {int64_t(1) << 40, int64_t(299 * 1152)}) {
    EXPECT_TRUE(parser->Seek(sample));
    EXPECT_EQ(parser->GetBytePosition(), junk.size() + 300 * 384);
    EXPECT_FALSE(parser->ReadFrame());
  }
  EXPECT_TRUE(parser->Seek(-5));
  EXPECT_TRUE(parser->ReadFrame());
}

TEST_F(MpegStreamParserTest, VaryingFramesSeekByTheBitRateAndFindTheFrame) {
  const std::string stream = test_support::MpegStream44k(2000);
  const std::vector<size_t> starts = test_support::FrameStarts(stream);
  ASSERT_EQ(starts.size(), 2000u);
  Mpeg1AudioStreamParserPtr parser = OpenOver(stream, kMpeg1ParseStatistics);
  ASSERT_TRUE(_opened);
  ASSERT_EQ(parser->GetFrameSizeClass(), Mpeg1FrameSizeClass::Varying);
  for (const size_t frame : {1500u, 3u, 999u, 1996u}) {
    ASSERT_TRUE(parser->Seek(int64_t(frame * 1152))) << frame;
    EXPECT_EQ(parser->GetBytePosition(), starts[frame]) << frame;
    AudioBufferPtr read = parser->ReadFrame();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetDataSize(), (frame + 1 < starts.size() ? starts[frame + 1] : stream.size()) - starts[frame]);
  }
}

TEST_F(MpegStreamParserTest, OpeningReadsInAlignedBlocks) {
  const std::string stream = Repeat(MpegFrame(3, k128k, k48000, false), 5000);
  const uint64_t offset = 1000;
  // Counting only: the start, a look at the tail's first run (whether another stream is joined
  // on), the tail. Indexing: every byte, once for the first run and once for the index.
  for (const int32_t mode : {kMpeg1ParseStatistics, kMpeg1ParseIndexVarying}) {
    SCOPED_TRACE(mode);
    OpenOver(std::string(offset, 'x') + stream, mode, offset);
    ASSERT_TRUE(_opened);
    if (mode == kMpeg1ParseStatistics) {
      EXPECT_LT(_reader->bytesRead, 5 * 16384u + 100 * 384u);
    } else {
      EXPECT_LE(_reader->bytesRead, stream.size() + 2 * 16384u);
    }
    for (const MemoryReader::ReadCall& read : _reader->reads) {
      EXPECT_LE(read.count, 16384u);
      EXPECT_LE(read.position % 16384 + read.count, 16384u) << read.position;
    }
  }
}

TEST_F(MpegStreamParserTest, StraySyncWordsAndTrailingBytesAreNoFrames) {
  const std::string frame = MpegFrame(3, k128k, k48000, false);
  // A header whose frame is not followed by another one, then the stream, then bytes that are no
  // frames; also when every frame is indexed.
  const std::string stray = MpegFrame(3, k320k, k44100, false).substr(0, 200);
  const std::string tail(333, '\x11');
  for (const int32_t mode : {kMpeg1ParseIndexVarying, kMpeg1ParseFullIndex}) {
    SCOPED_TRACE(mode);
    Mpeg1AudioStreamParserPtr parser = OpenOver("ab" + stray + Repeat(frame, 150) + tail, mode);
    ASSERT_TRUE(_opened);
    EXPECT_EQ(parser->GetFirstFrameOffset(), 2 + stray.size());
    EXPECT_EQ(parser->GetSampleRate(), 48000u);
    EXPECT_EQ(parser->GetFrameCount(), 150u);
    EXPECT_EQ(parser->GetDataLength(), 2 + stray.size() + 150 * frame.size());
    uint64_t frames = 0;
    while (AudioBufferPtr read = parser->ReadFrame()) {
      EXPECT_EQ(read->GetDataSize(), frame.size());
      ++frames;
    }
    EXPECT_EQ(frames, 150u);
  }

  OpenOver(tail);
  EXPECT_FALSE(_opened);
  OpenOver("");
  EXPECT_FALSE(_opened);
}

// Between parts of one layout joined end to end: junk, the next part's information frame, an
// ID3v1 tag. None of it is a frame: the count, every position and the frames handed out leave it
// out.
TEST_F(MpegStreamParserTest, BytesBetweenFramesAndAnInformationFrameInsideAreNoFrames) {
  const std::string frame = MpegFrame(3, k128k, k48000, false);
  std::string info = frame;
  info.replace(4 + 32, 8, std::string("Info") + std::string(4, '\0'));
  std::string tag = "TAG";
  tag.resize(128, 'x');
  const std::string junk(1000, '\x55');
  const std::string stream =
      Repeat(frame, 100) + junk + info + Repeat(frame, 100) + tag + Repeat(frame, 50);
  Mpeg1AudioStreamParserPtr parser = OpenOver(stream);
  ASSERT_TRUE(_opened);
  EXPECT_EQ(parser->GetFrameCount(), 250u);
  EXPECT_EQ(parser->GetTotalSamples(), 250u * 1152);
  uint64_t frames = 0;
  while (AudioBufferPtr read = parser->ReadFrame()) {
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(read->GetData()), read->GetDataSize()) == frame) << frames;
    ++frames;
  }
  EXPECT_EQ(frames, 250u);
  const size_t secondPart = 100 * frame.size() + junk.size() + info.size();
  const size_t thirdPart = secondPart + 100 * frame.size() + tag.size();
  // Each seek away from the frame reading stands at (a seek there moves nothing).
  const std::vector<std::pair<uint64_t, size_t>> seeks = {{100, secondPart},
                                                          {99, 99 * frame.size()},
                                                          {200, thirdPart},
                                                          {101, secondPart + frame.size()},
                                                          {249, thirdPart + 49 * frame.size()}};
  for (const auto& [index, start] : seeks) {
    ASSERT_TRUE(parser->Seek(int64_t(index * 1152))) << index;
    EXPECT_EQ(parser->GetBytePosition(), start) << index;
    AudioBufferPtr read = parser->ReadFrame();
    ASSERT_TRUE(read) << index;
    EXPECT_EQ(read->GetTimestamp(), int64_t(index * 1152));
    EXPECT_EQ(read->GetDataSize(), frame.size());
  }
}

TEST_F(MpegStreamParserTest, AFrameLongerThanTheScansSawBreaksReadingUntilASeek) {
  const std::string frame = MpegFrame(3, k128k, k48000, false);
  // Counting only, the scans see the first and the last hundred frames; frame 250 is four times
  // as long.
  const std::string stream = Repeat(frame, 250) + MpegFrame(3, k320k, k48000, true) + Repeat(frame, 249);
  Mpeg1AudioStreamParserPtr parser = OpenOver(stream, kMpeg1ParseStatistics);
  ASSERT_TRUE(_opened);
  ASSERT_EQ(parser->GetFrameSizeClass(), Mpeg1FrameSizeClass::Constant);
  ASSERT_TRUE(parser->Seek(248 * 1152));
  EXPECT_TRUE(parser->ReadFrame());
  EXPECT_TRUE(parser->ReadFrame());
  EXPECT_FALSE(parser->ReadFrame());
  EXPECT_FALSE(parser->ReadFrame());
  EXPECT_EQ(parser->GetPrerollSamples(), 0u);
  ASSERT_TRUE(parser->Seek(10 * 1152));
  EXPECT_TRUE(parser->ReadFrame());
  EXPECT_EQ(parser->GetPrerollSamples(), 3456u);
}

TEST_F(MpegStreamParserTest, FailedReadsGiveNothing) {
  for (const int32_t mode : {kMpeg1ParseStatistics, kMpeg1ParseIndexVarying}) {
    SCOPED_TRACE(mode);
    Mpeg1AudioStreamParserPtr parser = OpenOver(Repeat(MpegFrame(3, k128k, k48000, false), 300), mode);
    ASSERT_TRUE(_opened);
    _reader->failReads = true;
    EXPECT_FALSE(parser->ReadFrame());
    // Counting only, a seek reads to find the frame; the index knows where it lies.
    EXPECT_EQ(parser->Seek(200 * 1152), mode != kMpeg1ParseStatistics);
    EXPECT_FALSE(parser->ReadFrame());
    _reader->failReads = false;
    EXPECT_TRUE(parser->ReadFrame());
    _reader->open = false;
    EXPECT_FALSE(parser->ReadFrame());
    EXPECT_FALSE(parser->Seek(0));
    EXPECT_FALSE(parser->Open(mode));
    EXPECT_EQ(parser->GetCodecType(), AudioCodecType::Undefined);
  }
}

// The encoders' streams come out frame by frame exactly as the file holds them, through the
// index, from the start and after seeks.
TEST_F(MpegStreamParserTest, ReadsTheEncodersFramesAsTheFileHoldsThem) {
  test_support::TempFolder folder("mpeg-parser");
  const std::vector<test_support::MpegSample> samples = test_support::MakeMpegSamples(folder.String(), 3.0);
  ASSERT_FALSE(samples.empty()) << "sox, lame, twolame or ffmpeg failed";
  for (const test_support::MpegSample& sample : samples) {
    const std::string stream = test_support::ReadBytes(sample.path);
    std::vector<size_t> starts = test_support::FrameStarts(stream);
    if (sample.infoTag) starts.erase(starts.begin());
    Mpeg1AudioStreamParserPtr parser = OpenOver(stream);
    ASSERT_TRUE(_opened) << sample.name;
    EXPECT_EQ(parser->GetFirstFrameOffset(), starts[0]) << sample.name;
    EXPECT_EQ(parser->GetSampleRate(), sample.rate);
    EXPECT_EQ(parser->GetChannels(), uint32_t(sample.channels));
    EXPECT_NEAR(double(parser->GetFrameCount()), double(starts.size()), 1.0) << sample.name;
    std::string frames;
    uint64_t count = 0;
    while (AudioBufferPtr frame = parser->ReadFrame()) {
      EXPECT_EQ(frame->GetTimestamp(), int64_t(count * parser->GetFrameSamples())) << sample.name;
      frames.append(reinterpret_cast<const char*>(frame->GetData()), frame->GetDataSize());
      ++count;
    }
    EXPECT_EQ(count, starts.size()) << sample.name;
    EXPECT_TRUE(frames == stream.substr(starts[0])) << sample.name;
    for (const size_t frame : {starts.size() / 2, size_t(1), starts.size() - 10}) {
      ASSERT_TRUE(parser->Seek(int64_t(frame * parser->GetFrameSamples()))) << sample.name << " " << frame << " of " << starts.size();
      AudioBufferPtr read = parser->ReadFrame();
      ASSERT_TRUE(read) << sample.name << " " << frame;
      const size_t end = frame + 1 < starts.size() ? starts[frame + 1] : stream.size();
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(read->GetData()), read->GetDataSize()) ==
                  stream.substr(starts[frame], end - starts[frame]))
          << sample.name << " " << frame;
    }
  }
}

}  // namespace
}  // namespace media
