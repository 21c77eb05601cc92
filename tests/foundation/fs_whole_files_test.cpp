#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/fs/files/binary_files.h"
#include "foundation/fs/posix/durability.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/json/json_parse.h"
#include "foundation/text/utf8.h"
#include "support/ends_in_time.h"
#include "support/special_entries.h"
#include "support/temp_folder.h"

namespace {

using test_support::EndsInTime;

bool IsRegular(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class FsWholeFilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return temp_.Sub(name); }
  std::wstring WPath(const std::string& name) const { return temp_.WSub(name); }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::ScopedFSUser user_;
  test_support::TempFolder temp_{"fs_whole"};
};

TEST_F(FsWholeFilesTest, ReadsWholeFilesAndReportsWhatFailed) {
  const std::string bytes("one\0two\xFF", 8);
  std::ofstream(Path("data"), std::ios::binary) << bytes;
  std::string out = "stale";
  ErrInfo result = fs::ReadWholeFile(WPath("data"), out);
  EXPECT_TRUE(result.IsOk());
  EXPECT_EQ(out, bytes);

  std::ofstream(Path("empty")).flush();
  out = "stale";
  EXPECT_TRUE(fs::ReadWholeFileInto(WPath("empty"), out).IsOk());
  EXPECT_TRUE(out.empty());

  struct Case {
    std::string name;
    int32_t code;
  };
  for (const Case& c : {Case{"missing", 2}, Case{"none/missing", 3}}) {
    SCOPED_TRACE(c.name);
    out = "stale";
    ErrInfo failed = fs::ReadWholeFile(WPath(c.name), out);
    failed.MarkHandled();
    EXPECT_FALSE(failed.IsOk());
    EXPECT_EQ(failed.GetKind(), ErrInfo::kKindSystem);
    EXPECT_EQ(failed.GetCode(), c.code);
    EXPECT_EQ(failed.GetErrorText(), L"open error: file \"" + WPath(c.name) + L"\"");
    EXPECT_STREQ(failed.GetMethod(), "fs::ReadWholeFile");
    EXPECT_TRUE(out.empty());
  }
}

// A FIFO, socket, device or folder where a file is read (or a link to one) is refused at once,
// never opened for a wait on a FIFO's writer; a link to a regular file is read through. Each read
// runs on a thread of its own: one held in an open is released after the deadline, so that the
// fault fails the test rather than hanging it.
TEST_F(FsWholeFilesTest, AnythingButARegularFileIsRefusedAtOnce) {
  struct Case {
    std::string name;
    std::string path;
    int32_t code;
  };
  std::vector<Case> cases;
  for (const test_support::SpecialEntry kind : test_support::kSpecialEntries) {
    const std::string path = Path(std::string("entry") + std::to_string(cases.size()));
    test_support::MakeSpecialEntry(kind, path);
    cases.push_back({test_support::SpecialEntryName(kind), path, 1920});
  }
  cases.push_back({"a device", "/dev/null", 1920});
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  cases.push_back({"a dangling link", Path("dangling"), 2});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale";
    std::optional<ErrInfo> result;
    const bool inTime = EndsInTime([&] { result.emplace(fs::ReadWholeFile(Utf8ToWide(c.path), out)); },
                                   [&] { return test_support::ReleaseFifo(c.path); });
    EXPECT_TRUE(inTime) << "the read waited in its open";
    ASSERT_TRUE(result.has_value());
    result->MarkHandled();
    EXPECT_EQ(result->GetCode(), c.code);
    const std::wstring open = L"open error: file \"" + Utf8ToWide(c.path) + L"\"";
    EXPECT_EQ(result->GetErrorText(), c.code == 2 ? open : open + L" is not a regular file");
    EXPECT_TRUE(out.empty());
  }

  // A link to a regular file reads the file, and so does the JSON reader above it.
  std::ofstream(Path("settings"), std::ios::binary) << "{\"a\":1}";
  ASSERT_EQ(::symlink(Path("settings").c_str(), Path("linked").c_str()), 0);
  std::string out;
  EXPECT_TRUE(fs::ReadWholeFile(WPath("linked"), out).IsOk());
  EXPECT_EQ(out, "{\"a\":1}");
  JSON::Value parsed;
  EXPECT_TRUE(JSON::ParseFile(WPath("linked"), parsed));
}

// A file beyond the bound is refused from its size: nothing of it is read or held.
TEST_F(FsWholeFilesTest, AFileBeyondItsBoundIsRefusedUnread) {
  const std::string bytes(4097, 'x');
  std::ofstream(Path("large"), std::ios::binary) << bytes;
  std::string out = "stale";
  EXPECT_TRUE(fs::ReadWholeFile(WPath("large"), out, bytes.size()).IsOk());
  EXPECT_EQ(out, bytes);
  ErrInfo refused = fs::ReadWholeFile(WPath("large"), out, bytes.size() - 1);
  refused.MarkHandled();
  EXPECT_EQ(refused.GetCode(), 223);
  EXPECT_EQ(refused.GetErrorText(), L"size error: file \"" + WPath("large") + L"\" holds 4097 bytes, more than 4096");
  EXPECT_TRUE(out.empty());
  std::wstring text = L"stale";
  refused = fs::ReadTextFileUtf8(WPath("large"), text, 4096);
  refused.MarkHandled();
  EXPECT_EQ(refused.GetCode(), 223);
  EXPECT_TRUE(text.empty());
}

TEST_F(FsWholeFilesTest, TextFilesAreUtf8) {
  const std::wstring text = L"Gr\u00FC\u00DFe \u20AC";
  ASSERT_TRUE(fs::WriteTextFileUtf8(WPath("t"), text).IsOk());
  EXPECT_EQ(Get("t"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  std::wstring back;
  EXPECT_TRUE(fs::ReadTextFileUtf8(WPath("t"), back).IsOk());
  EXPECT_EQ(back, text);

  // Only the part before a NUL is written.
  ASSERT_TRUE(fs::WriteTextFileUtf8(WPath("t"), std::wstring(L"before\0after", 12)).IsOk());
  EXPECT_EQ(Get("t"), "before");

  // A text that cannot be encoded fails and leaves the file as it was.
  ErrInfo failed = fs::WriteTextFileUtf8(WPath("t"), std::wstring(1, static_cast<wchar_t>(0x110000)));
  failed.MarkHandled();
  EXPECT_EQ(failed.GetCode(), 1113);
  EXPECT_EQ(Get("t"), "before");

  back = L"stale";
  ErrInfo missing = fs::ReadTextFileUtf8(WPath("missing"), back);
  missing.MarkHandled();
  EXPECT_EQ(missing.GetCode(), 2);
  EXPECT_TRUE(back.empty());
}

TEST_F(FsWholeFilesTest, WritesReplaceOrAppend) {
  ASSERT_TRUE(fs::WriteStringToFile(WPath("f"), std::string("a\0b", 3)).IsOk());
  EXPECT_EQ(Get("f"), std::string("a\0b", 3));
  ASSERT_TRUE(fs::WriteCStringToFile(WPath("f"), "replaced").IsOk());
  EXPECT_EQ(Get("f"), "replaced");
  ASSERT_TRUE(fs::WriteToFile(WPath("f"), "+more", 5, false, false).IsOk());
  EXPECT_EQ(Get("f"), "replaced+more");
  ASSERT_TRUE(fs::WriteToFile(WPath("g"), "new", 3, false, true).IsOk());
  EXPECT_EQ(Get("g"), "new");

  ErrInfo failed = fs::WriteToFile(WPath("none/f"), "x", 1);
  failed.MarkHandled();
  EXPECT_EQ(failed.GetCode(), 3);
  EXPECT_EQ(failed.GetErrorText(), L"open error: file \"" + WPath("none/f") + L"\"");
  EXPECT_STREQ(failed.GetMethod(), "fs::WriteToFile");
}

// A file is written at its own name: a link there (to a file outside the folder, to a folder,
// to a FIFO, or dangling), a FIFO without a reader or a socket is replaced by a new regular file,
// whose folder is synced as for any created file. Nothing behind a link is written or made, and
// no write waits for a FIFO's reader (one that would is released after the deadline).
TEST_F(FsWholeFilesTest, WritesReplaceLinksAndSpecialEntriesAtTheirName) {
  test_support::TempFolder outsideFolder("fs_outside");
  const std::string outside = outsideFolder.Sub("passwd");
  const std::string outsideBytes = "root:x:0:0:root:/root:/bin/bash\n";
  std::ofstream(outside, std::ios::binary) << outsideBytes;

  using Writer = std::function<ErrInfo(const std::wstring&)>;
  const std::pair<const char*, Writer> writers[] = {
      {"WriteToFile", [](const std::wstring& path) { return fs::WriteToFile(path, "new", 3); }},
      {"WriteToFile appending", [](const std::wstring& path) { return fs::WriteToFile(path, "new", 3, false, false); }},
      {"RewriteFile",
       [](const std::wstring& path) {
         std::unique_ptr<fs::IFile> file;
         ErrInfo written = fs::RewriteFile(path, "new", file);
         return written.IsOk() ? fs::FlushAndClose(path, *file) : written;
       }},
  };
  enum class Kind { kLinkOutside, kDangling, kSpecial };
  struct Entry {
    std::string name;
    Kind kind;
    test_support::SpecialEntry special;
  };
  std::vector<Entry> entries = {{"a link to a file outside the folder", Kind::kLinkOutside, {}},
                                {"a dangling link", Kind::kDangling, {}}};
  for (const test_support::SpecialEntry special : test_support::kSpecialEntries) {
    if (special != test_support::SpecialEntry::kFolder) entries.push_back({test_support::SpecialEntryName(special), Kind::kSpecial, special});
  }

  int index = 0;
  for (const auto& [writerName, write] : writers) {
    for (const Entry& entry : entries) {
      SCOPED_TRACE(std::string(writerName) + " over " + entry.name);
      const std::string path = Path("record" + std::to_string(++index));
      switch (entry.kind) {
        case Kind::kLinkOutside: ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0); break;
        case Kind::kDangling: ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0); break;
        case Kind::kSpecial: test_support::MakeSpecialEntry(entry.special, path); break;
      }
      std::vector<std::pair<fs::SyncTarget, std::string>> syncs;
      fs::SetSyncObserver([&syncs](fs::SyncTarget target, const std::string& synced) { syncs.emplace_back(target, synced); });
      std::optional<ErrInfo> result;
      const bool inTime = EndsInTime([&] { result.emplace(write(Utf8ToWide(path))); },
                                     [&] { return test_support::ReleaseFifo(path); });
      fs::SetSyncObserver(nullptr);
      EXPECT_TRUE(inTime) << "the write waited in its open";
      ASSERT_TRUE(result.has_value());
      result->MarkHandled();
      EXPECT_TRUE(result->IsOk()) << WideToUtf8(result->GetErrorText());
      const bool regular = IsRegular(path);  // a FIFO left in place must not be read here
      EXPECT_TRUE(regular);
      if (regular) {
        EXPECT_EQ(test_support::ReadBytes(path), "new");
      }
      EXPECT_NE(std::find(syncs.begin(), syncs.end(), std::make_pair(fs::SyncTarget::kFolder, temp_.String())), syncs.end());
      EXPECT_EQ(test_support::ReadBytes(outside), outsideBytes);
      if (entry.kind == Kind::kDangling) {
        EXPECT_FALSE(std::filesystem::exists(path + ".target"));
      }
    }
  }

  // A folder in the file's place stays, and the write fails as for any folder.
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  ErrInfo failed = fs::WriteToFile(WPath("folder"), "x", 1);
  failed.MarkHandled();
  EXPECT_EQ(failed.GetCode(), 5);
  EXPECT_EQ(failed.GetErrorText(), L"open error: file \"" + WPath("folder") + L"\"");
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
}

TEST_F(FsWholeFilesTest, WholeFileWriteSyncsTheFileThenItsFolder) {
  std::vector<std::pair<fs::SyncTarget, std::string>> syncs;
  fs::SetSyncObserver([&syncs](fs::SyncTarget target, const std::string& path) {
    syncs.emplace_back(target, path);
  });
  ASSERT_TRUE(fs::WriteStringToFile(WPath("new"), "payload").IsOk());
  const auto afterCreate = syncs;
  syncs.clear();
  // Rewriting an existing file leaves its folder entry as it was: the file alone is synced.
  ASSERT_TRUE(fs::WriteStringToFile(WPath("new"), "again").IsOk());
  const auto afterRewrite = syncs;
  fs::SetSyncObserver(nullptr);

  using Event = std::pair<fs::SyncTarget, std::string>;
  EXPECT_EQ(afterCreate, (std::vector<Event>{{fs::SyncTarget::kFile, Path("new")},
                                            {fs::SyncTarget::kFolder, temp_.String()}}));
  EXPECT_EQ(afterRewrite, (std::vector<Event>{{fs::SyncTarget::kFile, Path("new")}}));
}

}  // namespace
