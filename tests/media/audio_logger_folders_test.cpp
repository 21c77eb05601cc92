// An audio logger whose log folders are deleted while it runs, or replaced by a file of the same
// name that is later cleared: the next file makes its folders again as soon as nothing is in
// their way (what is, stays untouched), the file keeps its time (what could not be written is
// silence), and the debug log says the loss once, with its reason, when writing works again.
// The open file, deleted or moved away with its folder, is back at its path within a second,
// still beginning at its minute; what a deleted one took with it is said as lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/utf8.h"
#include "support/audio_log_fixture.h"
#include "support/counting_debug_log.h"
#include "support/temp_folder.h"

// A namespace of its own: the unity build puts this file beside the other logger tests.
namespace media::folders_test {
namespace {

using T = AudioCodecType;
using namespace log_stream;

constexpr const char* kOperatorText = "the operator's own file";

class AudioLoggerFolders : public AudioLogFixture {
 protected:
  AudioLoggerFolders() { SetTime(UtcTicks(2024, 5, 1, 10, 0, 0)); }
  ~AudioLoggerFolders() override {
    if (_logger) (void)_logger->Stop(true).MarkHandled();
    _logger.reset();
    WaitForWorker();
  }

  // Hands in `blocks` blocks of the log stream, each written before the next.
  void Feed(int blocks) { FeedStream(*_logger, blocks); }
  // A logger of 8 kHz 16-bit mono WAVE files under "Capture", started.
  void Start() {
    AudioLoggerSettings settings = Settings(AudioFormat(T::PCM16Fixed, kRate, 1));
    settings.ParentFolder = (Parent() / "Capture").wstring();
    _logger = StartedLogger(settings);
  }
  // The loss lines said of the file at `relative`.
  std::vector<CountingDebugLog::Line> LossLines(const std::string& relative) {
    const std::wstring prefix = L"Audio log " + (Parent() / relative).wstring() + L": ";
    std::vector<CountingDebugLog::Line> lines;
    for (const CountingDebugLog::Line& line : _log.Log().Lines()) {
      if (line.text.starts_with(prefix) && line.text.find(L" not written: ") != std::wstring::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  bool HasFile(const std::string& relative) const {
    const std::vector<std::string> files = Files();
    return std::find(files.begin(), files.end(), relative) != files.end();
  }

  ScopedCountingDebugLog _log;
  std::unique_ptr<AudioLogger> _logger;
};

constexpr const char* kFirstFile = "Capture/2024-05-01/10-00-00.wav";
constexpr const char* kNextFile = "Capture/2024-05-01/10-01-00.wav";
constexpr const wchar_t* kNotFound = L" not written: The system cannot find the file specified. (error 2)";

struct Outage {
  const char* name;
  // The file put where a folder was, relative to the parent of the log folders; none when the
  // folders are only deleted.
  const char* blocker;
};

class AudioLoggerFoldersTest : public AudioLoggerFolders, public ::testing::WithParamInterface<Outage> {};

TEST_P(AudioLoggerFoldersTest, TheNextFileMakesItsFoldersOnceNothingIsInTheWay) {
  const Outage& c = GetParam();
  Start();
  Feed(kBlocksPerSecond);

  // Deleted a second in, and perhaps a file put in the way; the next minute's file is due.
  std::filesystem::remove_all(Parent());
  const std::filesystem::path blocker = Parent().parent_path() / c.blocker;
  if (*c.blocker != 0) test_support::WriteBytes(blocker, kOperatorText);
  Feed(59 * kBlocksPerSecond);
  const uint64_t minuteFrame = _streamFrames;
  Feed(3 * kBlocksPerSecond);
  if (*c.blocker != 0) {
    EXPECT_EQ(LossLines(kNextFile).size(), 0u) << "said while the folder is still in the way";
    EXPECT_EQ(test_support::ReadBytes(blocker), kOperatorText);
    std::filesystem::remove(blocker);
  }
  Feed(3 * kBlocksPerSecond);
  ASSERT_TRUE(_logger->Stop(true).IsOk());

  // The file open at the outage is another test's matter.
  ASSERT_TRUE(HasFile(kNextFile));
  const WaveContent wave = ReadWave(PathOf(kNextFile));
  ASSERT_TRUE(wave.ok);
  const std::vector<CountingDebugLog::Line> said = LossLines(kNextFile);
  uint64_t lostBlocks = 0;
  if (*c.blocker == 0) {
    EXPECT_EQ(said.size(), 0u);
  } else {
    // Said once, when the file could be opened: every block since the minute began, and why.
    ASSERT_EQ(said.size(), 1u);
    const std::wstring& text = said[0].text;
    const std::wstring prefix = L"Audio log " + (Parent() / kNextFile).wstring() + L": ";
    lostBlocks = std::stoull(text.substr(prefix.size()));
    EXPECT_GE(lostBlocks, uint64_t{3 * kBlocksPerSecond});
    EXPECT_LE(lostBlocks, uint64_t{4 * kBlocksPerSecond}) << "opened again within a second of the way being clear";
    EXPECT_TRUE(text.ends_with(L" blocks (" + std::to_wstring(lostBlocks * kBlockBytes) +
                               L" bytes) not written: Cannot create a file when that file already exists. (error 183)"))
        << WideToUtf8(text);
  }
  // The file begins at its minute: what could not be written is silence, and the audio after
  // it is in its place.
  const uint64_t lostFrames = lostBlocks * kBlockFrames;
  const std::string expected =
      Silence(lostFrames) + Samples(minuteFrame + lostFrames, _streamFrames - minuteFrame - lostFrames);
  EXPECT_EQ(wave.data.size(), expected.size());
  EXPECT_TRUE(wave.data == expected) << "the lost stretch is not silence, or the audio after it moved";
}

INSTANTIATE_TEST_SUITE_P(Outages, AudioLoggerFoldersTest,
                         ::testing::Values(Outage{"FoldersDeleted", ""}, Outage{"LogFolderReplacedByAFile", "logs"},
                                           Outage{"DatedFolderReplacedByAFile", "logs/Capture/2024-05-01"}),
                         [](const ::testing::TestParamInfo<Outage>& outage) { return std::string(outage.param.name); });

struct Removal {
  const char* name;
  // The log folder renamed rather than deleted: the open file lives on in it.
  const char* movedTo;
};

class AudioLoggerOpenFileTest : public AudioLoggerFolders, public ::testing::WithParamInterface<Removal> {};

TEST_P(AudioLoggerOpenFileTest, IsBackAtItsPathWithinASecondAndKeepsItsMinute) {
  const Removal& c = GetParam();
  Start();
  Feed(kBlocksPerSecond);

  if (*c.movedTo != 0) {
    std::filesystem::rename(Parent() / "Capture", Parent() / c.movedTo);
  } else {
    std::filesystem::remove_all(Parent());
  }
  // A second after the file was opened, the next block looks for it.
  Feed(1);
  EXPECT_TRUE(HasFile(kFirstFile)) << "not back within a second";
  Feed(2 * kBlocksPerSecond - 1);
  ASSERT_TRUE(_logger->Stop(true).IsOk());

  const uint64_t keptFrames = kBlocksPerSecond * kBlockFrames;
  const std::vector<CountingDebugLog::Line> said = LossLines(kFirstFile);
  if (*c.movedTo != 0) {
    // Moved, the file keeps what it took, finished: nothing is lost.
    const std::string moved = std::string(c.movedTo) + "/2024-05-01/10-00-00.wav";
    EXPECT_EQ(Files(), (std::vector<std::string>{kFirstFile, moved}));
    EXPECT_EQ(said.size(), 0u);
    const WaveContent old = ReadWave(PathOf(moved));
    ASSERT_TRUE(old.ok);
    EXPECT_TRUE(old.data == Samples(0, keptFrames)) << "the moved file lacks what it took";
  } else {
    // Deleted, it took its first second: said once, when writing worked again.
    EXPECT_EQ(Files(), std::vector<std::string>{kFirstFile});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(WideToUtf8(said[0].text),
              WideToUtf8(L"Audio log " + (Parent() / kFirstFile).wstring() + L": 10 blocks (16000 bytes)" + kNotFound));
  }
  // The file at its path begins at its minute: silence for the second the old one held, then
  // the audio in its place.
  const WaveContent wave = ReadWave(PathOf(kFirstFile));
  ASSERT_TRUE(wave.ok);
  const std::string expected = Silence(keptFrames) + Samples(keptFrames, _streamFrames - keptFrames);
  EXPECT_EQ(wave.data.size(), expected.size());
  EXPECT_TRUE(wave.data == expected) << "the second before is not silence, or the audio after it moved";
}

INSTANTIATE_TEST_SUITE_P(Removals, AudioLoggerOpenFileTest,
                         ::testing::Values(Removal{"FolderDeleted", ""}, Removal{"FolderRenamed", "Moved"}),
                         [](const ::testing::TestParamInfo<Removal>& removal) { return std::string(removal.param.name); });

TEST_F(AudioLoggerFolders, AFileDeletedInItsLastSecondSaysWhatItTookWhenItEnds) {
  Start();
  Feed(25);
  // Last seen at its path at 2 s; deleted at 2.5 s, and the logger stops at 3 s.
  std::filesystem::remove_all(Parent());
  Feed(5);
  ASSERT_TRUE(_logger->Stop(true).IsOk());

  EXPECT_TRUE(Files().empty());
  const std::vector<CountingDebugLog::Line> said = LossLines(kFirstFile);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(WideToUtf8(said[0].text),
            WideToUtf8(L"Audio log " + (Parent() / kFirstFile).wstring() + L": 10 blocks (16000 bytes)" + kNotFound));
}

}  // namespace
}  // namespace media::folders_test
