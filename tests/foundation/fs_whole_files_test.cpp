#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/fs/files/binary_files.h"
#include "foundation/fs/posix/durability.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/text/utf8.h"
#include "support/temp_folder.h"

namespace {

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
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  for (const Case& c : {Case{"missing", 2}, Case{"none/missing", 3}, Case{"folder", 5}}) {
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
