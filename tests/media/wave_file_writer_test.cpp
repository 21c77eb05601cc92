#include "media/loggers/wave_file_writer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "media/files/wave_header.h"
#include "platform/win32_error.h"
#include "media/loggers/wave_file_writer2.h"
#include "support/memory_file.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace RIFF {
namespace {

using test_support::ProbeStream;
using test_support::ReadBytes;
using test_support::RunTool;
using test_support::TempFolder;

// The header of the file on disk, as the reader parses it.
struct FileHeader {
  bool ok = false;
  WaveHeader header;
  uint64_t fileSize = 0;
};

FileHeader ReadHeader(const std::filesystem::path& path) {
  test_support::MemoryFile file(ReadBytes(path));
  FileHeader result;
  result.fileSize = file.Bytes().size();
  result.ok = ParseWaveHeader(result.header, file);
  return result;
}

uint32_t Field32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::vector<int16_t> Tone16(size_t frames, int channels) {
  std::vector<int16_t> samples(frames * channels);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = int16_t(12000 * std::sin(double(i / channels) * 0.05));
  }
  return samples;
}

class WaveFileWriterTest : public testing::Test {
 protected:
  TempFolder _folder;
  std::string Path(const char* name) const { return (_folder.Path() / name).string(); }
};

TEST_F(WaveFileWriterTest, SixteenBitStereoReadsBackInTheReferenceTools) {
  const std::string path = Path("stereo.wav");
  {
    auto writer = CreateWaveFileWriter2(std::wstring(path.begin(), path.end()));
    ASSERT_TRUE(writer->Open(48000, 2, 16, false));
    const std::vector<int16_t> tone = Tone16(48000, 2);
    ASSERT_TRUE(writer->Write(tone.data(), tone.size() * 2));
  }
  const FileHeader file = ReadHeader(path);
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.header.GetFormatTag(), kWaveFormatPcm);
  EXPECT_EQ(file.header.GetBlockAlign(), 4);
  EXPECT_EQ(file.header.GetByteRate(), 4u * 48000);
  EXPECT_EQ(file.header.GetBitsPerSample(), 16);
  EXPECT_EQ(file.header.GetDataSize(), 4u * 48000);
  EXPECT_EQ(file.header.GetRiffSize(), 4u * 48000 + 36);
  EXPECT_EQ(file.fileSize, 44u + 4 * 48000);

  const auto soxi = RunTool({"soxi", path});
  ASSERT_EQ(soxi.exitCode, 0) << soxi.err;
  EXPECT_NE(soxi.out.find("Channels       : 2"), std::string::npos) << soxi.out;
  EXPECT_NE(soxi.out.find("Sample Rate    : 48000"), std::string::npos) << soxi.out;
  EXPECT_NE(soxi.out.find("Precision      : 16-bit"), std::string::npos) << soxi.out;
  EXPECT_NE(soxi.out.find("Duration       : 00:00:01.00 = 48000 samples"), std::string::npos)
      << soxi.out;
  EXPECT_NE(soxi.out.find("Signed Integer PCM"), std::string::npos) << soxi.out;
  auto probe = ProbeStream(path);
  EXPECT_EQ(probe["codec_name"], "pcm_s16le");
  EXPECT_EQ(probe["sample_rate"], "48000");
  EXPECT_EQ(probe["channels"], "2");
  EXPECT_EQ(probe["bits_per_sample"], "16");
  EXPECT_EQ(probe["duration"], "1.000000");
}

TEST_F(WaveFileWriterTest, FloatIsWrittenWithTag3) {
  const std::string path = Path("float.wav");
  {
    WaveFileWriterPcm writer;
    ASSERT_TRUE(writer.Open(path, 44100, 1, 32, true, 0));
    EXPECT_TRUE(writer.IsFloat());
    EXPECT_EQ(writer.GetBlockAlign(), 4);
    const std::vector<float> samples(44100 / 2, 0.25f);
    ASSERT_TRUE(writer.WriteFrames(samples.data(), uint32_t(samples.size())));
  }
  const FileHeader file = ReadHeader(path);
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.header.GetFormatTag(), kWaveFormatIeeeFloat);
  EXPECT_TRUE(file.header.IsFloat());
  EXPECT_EQ(file.header.GetByteRate(), 4u * 44100);
  const auto soxi = RunTool({"soxi", path});
  EXPECT_NE(soxi.out.find("Floating Point PCM"), std::string::npos) << soxi.out;
  EXPECT_NE(soxi.out.find("= 22050 samples"), std::string::npos) << soxi.out;
  auto probe = ProbeStream(path);
  EXPECT_EQ(probe["codec_name"], "pcm_f32le");
  EXPECT_EQ(probe["channels"], "1");
  EXPECT_EQ(probe["duration"], "0.500000");
}

TEST_F(WaveFileWriterTest, AFileWithoutFramesKeepsEmptySizes) {
  const std::string path = Path("empty.wav");
  { WaveFileWriterPcm().Open(path, 8000, 1, 8, false, 0); }
  const std::string bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 44u);
  const FileHeader file = ReadHeader(path);
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.header.GetRiffSize(), 36u);
  EXPECT_EQ(file.header.GetDataSize(), 0u);
}

TEST_F(WaveFileWriterTest, BytesBecomeWholeFramesOfTheHeadersBlockAlign) {
  // bits, channels, bytes written, frames expected, header bits
  const struct {
    uint32_t bits;
    uint32_t channels;
    size_t bytes;
    uint32_t frames;
    uint16_t headerBits;
  } cases[] = {
      {16, 2, 10, 2, 16},  // the trailing 2 bytes are dropped
      {12, 2, 10, 2, 16},  // 12 bits take 2 bytes: 4-byte frames, no read past the 10 bytes
      {4, 1, 3, 3, 8},     // 4 bits take a byte: no frame of 0 bytes
      {24, 3, 17, 1, 24},
      {16, 2, 3, 0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string path = Path("frames.wav");
    {
      auto writer = CreateWaveFileWriter2(std::wstring(path.begin(), path.end()));
      ASSERT_TRUE(writer->Open(16000, c.channels, c.bits, false));
      // Exactly the bytes given, so that the sanitizer sees any read past them.
      std::vector<uint8_t> data(c.bytes, 0x5A);
      EXPECT_TRUE(writer->Write(data.data(), data.size()));
    }
    const FileHeader file = ReadHeader(path);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.header.GetBitsPerSample(), c.headerBits);
    EXPECT_EQ(file.header.GetDataSize(), c.frames * file.header.GetBlockAlign());
    EXPECT_EQ(file.fileSize, 44 + file.header.GetDataSize());
  }
}

TEST_F(WaveFileWriterTest, RefusesBeforeOpenAndFormatsAHeaderCannotHold) {
  const std::string path = Path("refused.wav");
  auto writer = CreateWaveFileWriter2(std::wstring(path.begin(), path.end()));
  EXPECT_FALSE(writer->Write("abcd", 4));
  EXPECT_FALSE(writer->Open(48000, 0, 16, false));
  EXPECT_FALSE(writer->Open(48000, 2, 0, false));
  EXPECT_FALSE(writer->Open(48000, 65536, 8, false));
  EXPECT_FALSE(writer->Open(48000, 40000, 16, false));  // an 80000-byte frame
  EXPECT_FALSE(writer->Write("abcd", 4));
  EXPECT_FALSE(std::filesystem::exists(path));

  auto missing = CreateWaveFileWriter2((_folder.Path() / "no" / "such.wav").wstring());
  EXPECT_FALSE(missing->Open(48000, 2, 16, false));
  EXPECT_FALSE(missing->Write("abcd", 4));
  EXPECT_FALSE(missing->Flush());
}

TEST_F(WaveFileWriterTest, SizesSaturateInsteadOfWrapping) {
  // The header written at open counts the initial frames; 16-bit stereo frames of 2^32 - 16
  // would need 16 GiB.
  const std::string path = Path("huge.wav");
  WaveFileWriterPcm writer;
  ASSERT_TRUE(writer.Open(path, 48000, 2, 16, false, UINT32_MAX - 15));
  const WavePcmHeader& header = writer.GetHeader();
  EXPECT_EQ(ReadBytes(path), std::string(reinterpret_cast<const char*>(header.Data()), 44));
  EXPECT_EQ(header.GetDataSize(), (UINT32_MAX - 36) / 4 * 4);
  EXPECT_EQ(header.GetRiffSize(), header.GetDataSize() + 36);
  // The frames written then count from 0.
  EXPECT_EQ(writer.GetFramesWritten(), 0u);
}

TEST_F(WaveFileWriterTest, AfterFlushAKilledWriterLeavesTheFlushedFramesDescribed) {
  const std::string path = Path("killed.wav");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Never returns: the header must come from the flush, not from a destructor.
    WaveFileWriterPcm writer;
    const std::vector<int16_t> tone = Tone16(1000, 2);
    if (!writer.Open(path, 48000, 2, 16, false, 0) || !writer.WriteFrames(tone.data(), 1000) ||
        !writer.Flush() || !writer.WriteFrames(tone.data(), 500)) {
      _exit(1);
    }
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "exit " << WEXITSTATUS(status);
  // The frames written after the flush follow the data chunk unannounced.
  const std::string bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 44u + 6000);
  EXPECT_EQ(Field32(bytes, 4), 4000u + 36);
  EXPECT_EQ(Field32(bytes, 40), 4000u);
  EXPECT_EQ(ProbeStream(path)["duration"], "0.020833");
}

// A layer whose files write short (half the bytes) or fail positioned writes with EIO, as a
// test switches them.
class FaultyLayer : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;

  bool shortWrites = false;
  bool headerFails = false;

 private:
  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept override {
    return std::make_unique<FaultyFile>(std::move(file), *this);
  }

  class FaultyFile : public fs::ForwardingFile {
   public:
    FaultyFile(std::unique_ptr<fs::IFile> target, const FaultyLayer& layer)
        : ForwardingFile(std::move(target)), _layer(layer) {}
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      return ForwardingFile::Write(buffer, _layer.shortWrites ? count / 2 : count, done);
    }
    bool WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t& done,
                 bool keepPosition) noexcept override {
      done = 0;
      if (_layer.headerFails) return Fail(platform::kErrorIoDevice);
      return ForwardingFile::WriteAt(position, buffer, _layer.shortWrites ? count / 2 : count, done, keepPosition);
    }

   private:
    const FaultyLayer& _layer;
  };
};

TEST_F(WaveFileWriterTest, WriteFailuresAreReportedAndNotCounted) {
  FaultyLayer layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  const std::vector<int16_t> tone = Tone16(100, 2);

  // A header that cannot be written leaves no file to write into.
  layer.headerFails = true;
  WaveFileWriterPcm refused;
  EXPECT_FALSE(refused.Open(Path("refused.wav"), 8000, 2, 16, false, 0));
  EXPECT_FALSE(refused.WriteFrames(tone.data(), 100));
  EXPECT_FALSE(refused.Flush());

  layer.headerFails = false;
  const std::string path = Path("faulty.wav");
  {
    WaveFileWriterPcm writer;
    ASSERT_TRUE(writer.Open(path, 8000, 2, 16, false, 0));
    ASSERT_TRUE(writer.WriteFrames(tone.data(), 100));
    layer.shortWrites = true;
    EXPECT_FALSE(writer.WriteFrames(tone.data(), 100));
    EXPECT_EQ(writer.GetFramesWritten(), 100u);
    EXPECT_EQ(writer.GetLastError(), platform::kErrorDiskFull);  // what a short write means
    layer.shortWrites = false;
    // The half that landed was cut off: these frames follow the first ones directly.
    ASSERT_TRUE(writer.WriteFrames(tone.data(), 100));
    // The header cannot take the new sizes: Flush says so, and a later one succeeds.
    layer.headerFails = true;
    EXPECT_FALSE(writer.Flush());
    layer.headerFails = false;
    EXPECT_TRUE(writer.Flush());
  }
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(Field32(bytes, 40), 800u);  // the frames counted, not the half-written ones
  const std::string toneBytes(reinterpret_cast<const char*>(tone.data()), 400);
  EXPECT_TRUE(bytes.substr(44) == toneBytes + toneBytes) << "the data is not the frames counted";
}

// A file whose header cannot be written (an I/O error, or a disk that takes half of it) is left
// empty rather than with part of a header; the reason is kept.
TEST_F(WaveFileWriterTest, AHeaderThatCannotBeWrittenLeavesAnEmptyFile) {
  FaultyLayer layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "half written" : "refused");
    layer.headerFails = !half;
    layer.shortWrites = half;
    WaveFileWriterPcm writer;
    EXPECT_FALSE(writer.Open(Path("empty.wav"), 8000, 2, 16, false, 0));
    EXPECT_EQ(writer.GetLastError(), half ? platform::kErrorDiskFull : platform::kErrorIoDevice);
    EXPECT_EQ(ReadBytes(Path("empty.wav")), "");
  }
}

// Written in 100 ms pieces, the file on disk always has a header at most a second of audio
// behind its data, without a Flush; a header update the disk refuses fails no write and is
// caught up a second later.
TEST_F(WaveFileWriterTest, TheHeaderFollowsTheDataWithinASecondWhileTheFileIsWritten) {
  FaultyLayer layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  const std::string path = Path("growing.wav");
  WaveFileWriterPcm writer;
  ASSERT_TRUE(writer.Open(path, 8000, 1, 16, false, 0));
  const std::vector<int16_t> tone = Tone16(800, 1);
  const uint64_t second = 8000 * 2;
  uint64_t behindMost = 0;
  for (int piece = 1; piece <= 45; ++piece) {
    SCOPED_TRACE(piece);
    // Header updates are refused from 1.5 s to 2.5 s.
    layer.headerFails = piece > 15 && piece <= 25;
    ASSERT_TRUE(writer.WriteFrames(tone.data(), 800));
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 44u + piece * 1600);
    const uint64_t data = bytes.size() - 44;
    const uint32_t stated = Field32(bytes, 40);
    EXPECT_EQ(Field32(bytes, 4), stated + 36);
    EXPECT_LE(stated, data);
    const uint64_t behind = data - stated;
    behindMost = std::max(behindMost, behind);
    // While refused, the header stays at 1 s; a second after it works again it has caught up.
    if (piece <= 15 || piece >= 30) {
      EXPECT_LT(behind, second);
    }
  }
  EXPECT_GE(behindMost, second) << "the refused updates were not refused";
  layer.headerFails = false;
  EXPECT_EQ(ProbeStream(path)["duration"], "4.000000");
}

// A header the disk refuses when the file is finished leaves every frame in the file, under the
// sizes last written; Finish tried again once the disk takes writes puts the right ones in.
TEST_F(WaveFileWriterTest, AHeaderRefusedAtTheEndKeepsAllTheDataAndIsTriedAgain) {
  FaultyLayer layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  const std::vector<int16_t> tone = Tone16(4000, 1);
  for (const bool retried : {false, true}) {
    SCOPED_TRACE(retried ? "tried again" : "closed refused");
    const std::string path = Path("refused-end.wav");
    {
      WaveFileWriterPcm writer;
      ASSERT_TRUE(writer.Open(path, 8000, 1, 16, false, 0));
      // 1.5 s: the header follows to 1 s, then is refused.
      ASSERT_TRUE(writer.WriteFrames(tone.data(), 4000));
      ASSERT_TRUE(writer.WriteFrames(tone.data(), 4000));
      layer.headerFails = true;
      ASSERT_TRUE(writer.WriteFrames(tone.data(), 4000));
      EXPECT_FALSE(writer.Finish());
      EXPECT_EQ(writer.GetLastError(), platform::kErrorIoDevice);
      if (retried) {
        layer.headerFails = false;
        EXPECT_TRUE(writer.Finish());
        layer.headerFails = true;  // the destructor's update finds nothing to do
      }
    }
    layer.headerFails = false;
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 3 * 8000) << "data was cut away";
    EXPECT_EQ(Field32(bytes, 40), retried ? 3u * 8000 : 2u * 8000);
    const std::string toneBytes(reinterpret_cast<const char*>(tone.data()), 8000);
    EXPECT_TRUE(bytes.substr(44) == toneBytes + toneBytes + toneBytes);
  }
}

}  // namespace
}  // namespace RIFF
