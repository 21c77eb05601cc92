// The debug log on a disk that fills up for a while: every line is either in a file whole or
// counted, and once a write succeeds again one line says how many were lost and why.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "debug_log_test_util.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"
#include "support/wait_for.h"

using debug_log_test::ListNames;
using debug_log_test::ReadFile;
using debug_log_test::SplitCrLf;
using debug_log_test::TempFolder;

namespace debug_log_write_loss {

constexpr int kLinesPerStretch = 20;
constexpr uint32_t kDiskFull = platform::kErrorDiskFull;
constexpr const char* kDiskFullText = "There is not enough space on the disk.";
constexpr uint32_t kIoError = platform::kErrorIoDevice;
constexpr const char* kIoErrorText = "The request could not be performed because of an I/O device error.";

// A disk that, while full (or failing), refuses every write with its code (the first one after
// filling up takes half its bytes and one more, so that it ends inside a line) and, when asked,
// every new file too.
class FullDisk final : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  using ForwardingFS::OpenFile;

  void Fill(uint32_t code, bool refuseOpens) {
    _code = code;
    _refuseOpens = refuseOpens;
    _shortWriteDue = true;
    _full = true;
  }
  void Free() { _full = false; }
  int FailedWrites() const { return _failedWrites.load(); }
  int RefusedOpens() const { return _refusedOpens.load(); }

  std::unique_ptr<fs::IFile> OpenFile(std::wstring_view path, uint32_t flags, uint32_t attributes) noexcept override {
    if (_full && _refuseOpens && (flags & fs::kOpenWrite)) {
      ++_refusedOpens;
      return FailOpen(_code);
    }
    return ForwardingFS::OpenFile(path, flags, attributes);
  }

 protected:
  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept override {
    return std::make_unique<File>(std::move(file), *this);
  }

 private:
  class File final : public fs::ForwardingFile {
   public:
    File(std::unique_ptr<fs::IFile> file, FullDisk& disk) : ForwardingFile(std::move(file)), _disk(disk) {}
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      if (!_disk._full) return ForwardingFile::Write(buffer, count, done);
      ++_disk._failedWrites;
      done = 0;
      if (_disk._shortWriteDue.exchange(false) && count > 1) {
        const uint32_t part = count / 2 + 1;
        if (!ForwardingFile::Write(buffer, part, done)) return false;
      }
      return Fail(_disk._code);
    }

   private:
    FullDisk& _disk;
  };

  std::atomic<bool> _full{false};
  std::atomic<uint32_t> _code{platform::kErrorDiskFull};
  std::atomic<bool> _refuseOpens{false};
  std::atomic<bool> _shortWriteDue{false};
  std::atomic<int> _failedWrites{0};
  std::atomic<int> _refusedOpens{0};
};

std::wstring Numbered(const char* stretch, int i) {
  return Utf8ToWide(std::string(stretch) + (i < 10 ? " 0" : " ") + std::to_string(i));
}

struct Outage {
  const char* name;
  uint32_t code;
  const char* reason;  // the system's text for the code
  bool synchronous;
  // A new segment is asked for while the disk is full, and cannot be created then.
  bool rotateIntoRefusedOpen;
  // Lines counted besides the outage's own: the old segment's footer and the loss line tried
  // there before it.
  uint64_t otherLostLines;
};

class DebugLogWriteLossTest : public ::testing::TestWithParam<Outage> {};

TEST_P(DebugLogWriteLossTest, LostLinesAreCountedAndSaidOnceTheDiskTakesLinesAgain) {
  const Outage& c = GetParam();
  TempFolder folder;
  fs::ScopedFSUser user;
  FullDisk disk(fs::GetFS());
  fs::ScopedFSOverride installed(disk);

  DebugLogSettings settings = debug_log_test::PlainSettings(folder.WPath(), L"loss");
  settings.LogSegmentSize = 1 << 20;
  settings.synchronous = c.synchronous;
  std::wstring firstFile;
  {
    std::shared_ptr<CDebugLog> log = CDebugLog::CreateWithSettings(settings, L"/app/folder");
    ASSERT_TRUE(test_support::WaitFor([&] { return !(firstFile = log->GetCurrentFileName()).empty(); },
                                      std::chrono::seconds(10)));
    const std::string firstPath = WideToUtf8(firstFile);
    for (int i = 0; i < kLinesPerStretch; ++i) log->Write(Numbered("before", i), 0);
    ASSERT_TRUE(test_support::WaitFor(
        [&] { return ReadFile(firstPath).find(WideToUtf8(Numbered("before", kLinesPerStretch - 1))) != std::string::npos; },
        std::chrono::seconds(10)));

    disk.Fill(c.code, c.rotateIntoRefusedOpen);
    for (int i = 0; i < kLinesPerStretch / 2; ++i) log->Write(Numbered("lost", i), 0);
    ASSERT_TRUE(test_support::WaitFor([&] { return disk.FailedWrites() > 0; }, std::chrono::seconds(10)));
    if (c.rotateIntoRefusedOpen) {
      log->StartNewSegment();
      ASSERT_TRUE(test_support::WaitFor([&] { return disk.RefusedOpens() > 0; }, std::chrono::seconds(10)));
    }
    for (int i = kLinesPerStretch / 2; i < kLinesPerStretch; ++i) log->Write(Numbered("lost", i), 0);
    disk.Free();
    // A segment that could not be created is tried again within a few seconds.
    ASSERT_TRUE(test_support::WaitFor([&] { return !log->GetCurrentFileName().empty(); }, std::chrono::seconds(10)));
    for (int i = 0; i < kLinesPerStretch; ++i) log->Write(Numbered("after", i), 0);
  }

  std::vector<std::string> lines;
  for (const std::string& name : ListNames(folder.Path().string())) {
    const std::string text = ReadFile((folder.Path() / name).string());
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << name;
    for (std::string& line : SplitCrLf(text)) lines.push_back(std::move(line));
  }
  // No torn line: every line is whole, and the loss is said in exactly one of them.
  const std::regex known("-+<<< [A-Z ]+ >>>-+|trevanna v[0-9.]+ .*|[0-9a-f]{40}|[A-Za-z ]+: .*|(before|lost|after) [0-9]{2}");
  const std::regex loss("Debug log: ([0-9]+) lines? \\(([0-9]+) bytes\\) could not be written to (.*) from "
                        "[0-9/]{10} [0-9:.]{12} to [0-9/]{10} [0-9:.]{12}: (.*)");
  std::vector<std::string> after;
  int kept = 0;
  int lossLines = 0;
  uint64_t counted = 0;
  uint64_t countedBytes = 0;
  std::string namedFile;
  std::string reason;
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, loss)) {
      ++lossLines;
      counted = std::stoull(match[1]);
      countedBytes = std::stoull(match[2]);
      namedFile = match[3];
      reason = match[4];
      continue;
    }
    EXPECT_FALSE(lossLines != 0 && line.starts_with("lost ")) << "said before the outage ended: " << line;
    EXPECT_TRUE(std::regex_match(line, known)) << "torn or unknown line: " << line;
    if (line.starts_with("lost ")) ++kept;
    if (line.starts_with("after ")) after.push_back(line);
  }
  ASSERT_EQ(lossLines, 1);
  EXPECT_EQ(namedFile, WideToUtf8(firstFile));
  EXPECT_EQ(reason, std::string(c.reason) + " (" + std::to_string(c.code) + ")");
  EXPECT_LT(kept, kLinesPerStretch) << "the disk refused none of the outage's lines";
  EXPECT_EQ(kept + counted, kLinesPerStretch + c.otherLostLines) << "every line is in a file or counted";
  // Each outage line is "lost NN" and CR LF.
  if (c.otherLostLines == 0) {
    EXPECT_EQ(countedBytes, counted * 9);
  } else {
    EXPECT_GT(countedBytes, (counted - c.otherLostLines) * 9);
  }
  ASSERT_EQ(after.size(), static_cast<size_t>(kLinesPerStretch));
  for (int i = 0; i < kLinesPerStretch; ++i) EXPECT_EQ(after[i], WideToUtf8(Numbered("after", i)));
}

INSTANTIATE_TEST_SUITE_P(Outages, DebugLogWriteLossTest,
                         ::testing::Values(Outage{"WriterThread", kDiskFull, kDiskFullText, false, false, 0},
                                           Outage{"WriterThreadIoError", kIoError, kIoErrorText, false, false, 0},
                                           Outage{"Synchronous", kDiskFull, kDiskFullText, true, false, 0},
                                           Outage{"NewSegmentCannotBeCreated", kDiskFull, kDiskFullText, false, true, 2}),
                         [](const ::testing::TestParamInfo<Outage>& outage) { return std::string(outage.param.name); });

}  // namespace debug_log_write_loss
