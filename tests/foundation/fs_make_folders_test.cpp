// Making a folder with the levels above it: what is missing is made, what is there stays, and an
// entry in the way that is not a folder is never touched.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "foundation/fs/files/make_folders.h"
#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"
#include "support/temp_folder.h"

// A namespace of its own: the unity build puts this file beside the other file-layer tests.
namespace fs_make_folders {

namespace fsys = std::filesystem;
using test_support::TempFolder;

struct Case {
  const char* name;
  const char* target;  // made inside the temporary folder
  const char* file;    // a file put there first ("" for none), holding "operator"
  const char* link;    // a link to nowhere put there first ("" for none)
  const char* folder;  // a folder made there first ("" for none)
  uint32_t code;
};

const Case kCases[] = {
    {"AllLevelsMissing", "a/b/c", "", "", "", 0},
    {"SomeLevelsThere", "a/b/c", "", "", "a", 0},
    {"AlreadyThere", "a/b", "", "", "a/b", 0},
    {"TrailingAndDoubledSeparators", "a//b/c/", "", "", "", 0},
    {"FileAtTheTop", "a/b/c", "a", "", "", platform::kErrorAlreadyExists},
    {"FileInTheMiddle", "a/b/c", "a/b", "", "", platform::kErrorAlreadyExists},
    {"FileAtTheFolder", "a/b", "a/b", "", "", platform::kErrorAlreadyExists},
    {"LinkToNowhereInTheWay", "a/b", "", "a", "", platform::kErrorAlreadyExists},
};

class FsMakeFoldersTest : public ::testing::TestWithParam<Case> {};

TEST_P(FsMakeFoldersTest, MakesWhatIsMissingAndLeavesWhatIsInTheWay) {
  const Case& c = GetParam();
  TempFolder temp;
  fs::ScopedFSUser user;
  const fsys::path base = temp.Path();
  if (*c.folder != 0) fsys::create_directories(base / c.folder);
  if (*c.file != 0) test_support::WriteBytes(base / c.file, "operator");
  if (*c.link != 0) {
    ASSERT_EQ(::symlink((base / "nowhere").c_str(), (base / c.link).c_str()), 0);
  }

  EXPECT_EQ(fs::MakeFolders(temp.WPath() + L"/" + Utf8ToWide(c.target)), c.code);
  if (c.code == 0) {
    EXPECT_TRUE(fsys::is_directory(base / c.target));
  }
  if (*c.file != 0) {
    EXPECT_EQ(test_support::ReadBytes(base / c.file), "operator");
  }
  if (*c.link != 0) {
    EXPECT_TRUE(fsys::is_symlink(base / c.link));
    EXPECT_FALSE(fsys::exists(base / "nowhere"));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FsMakeFoldersTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& path) { return std::string(path.param.name); });

// A layer whose folder creation fails with the code given, for the levels below `from`.
class RefusingLayer final : public fs::ForwardingFS {
 public:
  RefusingLayer(fs::IFS& target, std::wstring from, uint32_t code)
      : ForwardingFS(target), _from(std::move(from)), _code(code) {}
  using ForwardingFS::CreateDirectory;
  bool CreateDirectory(std::wstring_view path) noexcept override {
    if (path.starts_with(_from)) return Fail(_code);
    return ForwardingFS::CreateDirectory(path);
  }

 private:
  std::wstring _from;
  uint32_t _code;
};

// The level that cannot be made gives its own code, and the levels above it stay made.
TEST(FsMakeFoldersRefusedTest, TheRefusedLevelsCodeComesBack) {
  TempFolder temp;
  fs::ScopedFSUser user;
  RefusingLayer layer(fs::GetFS(), temp.WSub("a/b"), platform::kErrorAccessDenied);
  fs::ScopedFSOverride installed(layer);
  EXPECT_EQ(fs::MakeFolders(temp.WSub("a/b/c")), platform::kErrorAccessDenied);
  EXPECT_TRUE(fsys::is_directory(temp.Path() / "a"));
  EXPECT_FALSE(fsys::exists(temp.Path() / "a/b"));
}

// Made by someone else between the look and the creation: as good as made here.
TEST(FsMakeFoldersRefusedTest, AFolderMadeMeanwhileIsTaken) {
  TempFolder temp;
  fs::ScopedFSUser user;
  class RacingLayer final : public fs::ForwardingFS {
   public:
    using ForwardingFS::ForwardingFS;
    using ForwardingFS::CreateDirectory;
    bool CreateDirectory(std::wstring_view path) noexcept override {
      std::error_code ignored;
      fsys::create_directory(fsys::path(WideToUtf8(std::wstring(path))), ignored);
      return ForwardingFS::CreateDirectory(path);
    }
  } layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  EXPECT_EQ(fs::MakeFolders(temp.WSub("a/b")), 0u);
  EXPECT_TRUE(fsys::is_directory(temp.Path() / "a/b"));
}

TEST(FsMakeFoldersRefusedTest, AnEmptyPathNeedsNothing) {
  fs::ScopedFSUser user;
  EXPECT_EQ(fs::MakeFolders(L""), 0u);
}

}  // namespace fs_make_folders
