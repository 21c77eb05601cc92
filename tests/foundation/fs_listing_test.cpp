/*
 * Checks folder listings at two levels: the fs::Dir classes, which collect a whole folder into a
 * list, set or map of full paths, and the finder from FindFirst, which hands out one record per
 * step. The collecting classes take a folder, mostly a mask or pattern, and flags, then keep both
 * a result and a last error. In both levels 18 marks an ordinary end, so an empty or short listing
 * is told from a failed one by its code.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/fs/files/dir.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/utf8.h"
#include "support/temp_folder.h"

namespace {

using fs::Dir::FileInfoMap;
using fs::Dir::PathList;
using fs::Dir::PathSet;

// A fresh folder holding the given files and folders, removed with its contents at the end.
class ListingFolder {
 public:
  // Folders are made before files, so a file name may lead into one of them.
  ListingFolder(std::vector<std::string> files, std::vector<std::string> folders) {
    for (const std::string& name : folders) std::filesystem::create_directory(temp_.Sub(name));
    // The content is the file's own name, which gives a known size: "a.txt" holds 5 bytes.
    for (const std::string& name : files) std::ofstream(temp_.Sub(name)) << name;
  }
  std::wstring Folder() const { return temp_.WPath(); }
  std::wstring Path(const std::string& name) const { return temp_.WSub(name); }
  std::string path() const { return temp_.String(); }

 private:
  test_support::TempFolder temp_{"fs_listing"};
};

// Keys come in the map's iteration order, so comparing the result also checks the order.
std::vector<std::wstring> Keys(const FileInfoMap& map) {
  std::vector<std::wstring> keys;
  for (const auto& [key, description] : map) keys.push_back(key);
  return keys;
}

class FsListingTest : public ::testing::Test {
 protected:
  fs::ScopedFSUser user_;
  fs::IFS& layer_ = fs::GetFS();
};

TEST_F(FsListingTest, FlagsChooseFilesFoldersAndDotEntries) {
  // Given out of order on purpose; the listing is expected sorted.
  ListingFolder dir({"b.txt", "a.txt"}, {"sub"});
  struct Case {
    uint32_t flags;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {fs::Dir::kListFiles, {"a.txt", "b.txt"}},
      {fs::Dir::kListFolders, {"sub"}},
      {fs::Dir::kListDotEntries, {".", ".."}},
      {fs::Dir::kListFiles | fs::Dir::kListFolders, {"a.txt", "b.txt", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<std::wstring> expected;
    for (const std::string& name : c.names) expected.push_back(dir.Path(name));
    // The mask "*.*" takes every name, even "sub", which has no dot, so the flags alone decide
    // what is listed.
    fs::Dir::ListNames names(dir.Folder(), L"*.*", c.flags);
    EXPECT_EQ(*names.GetResult(), expected);
    EXPECT_EQ(names.GetLastError(), 18u);
  }
  // The entry's description comes with it.
  fs::Dir::ListFileInfo info(dir.Folder(), fs::Dir::kListFiles | fs::Dir::kListFolders);
  const FileInfoMap& map = *info.GetResult();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(dir.Path("a.txt")).size, 5u);
  EXPECT_EQ(map.at(dir.Path("a.txt")).attributes, 0u);
  EXPECT_EQ(map.at(dir.Path("sub")).attributes, fs::kFsDirectory);
  EXPECT_GT(map.at(dir.Path("a.txt")).modified.seconds, 0);
}

// The mask has to cover the whole name, so "zip.txt" and "a.zip.bak" drop out, and the flag keeps
// the folder "f.zip" out. Matching ignores case but sorting does not: "Y" comes before "x". A "?"
// stands for exactly one character, so "q22.log" fails "Q?.LOG".
TEST_F(FsListingTest, WildcardMaskIgnoresCase) {
  ListingFolder dir({"x.zip", "Y.ZIP", "zip.txt", "a.zip.bak", "q1.log", "q22.log"}, {"f.zip"});
  fs::Dir::ListNames zips(dir.Folder(), L"*.zip", fs::Dir::kListFiles);
  EXPECT_EQ(*zips.GetResult(), (PathList{dir.Path("Y.ZIP"), dir.Path("x.zip")}));
  fs::Dir::ListNames single(dir.Folder(), L"Q?.LOG", fs::Dir::kListFiles);
  EXPECT_EQ(*single.GetResult(), (PathList{dir.Path("q1.log")}));
}

TEST_F(FsListingTest, RegularExpressionsMatchTheWholeNameIgnoringCase) {
  ListingFolder dir({"A.JSON", "a.json.copy", "b.json", "notes.txt"}, {"c.json"});
  const std::wstring pattern = L".*\\.json$";
  // The same pattern is given to three classes that differ in their container: a set, a list and a
  // map.
  fs::Dir::ListFilesMatching files(dir.Folder(), pattern, fs::Dir::kListFiles);
  EXPECT_EQ(*files.GetResult(), (PathSet{dir.Path("A.JSON"), dir.Path("b.json")}));
  fs::Dir::ListNamesMatching names(dir.Folder(), pattern, fs::Dir::kListFiles | fs::Dir::kListFolders);
  EXPECT_EQ(*names.GetResult(), (PathList{dir.Path("A.JSON"), dir.Path("b.json"), dir.Path("c.json")}));
  fs::Dir::ListFileInfoMatching info(dir.Folder(), L"b\\..*", fs::Dir::kListFiles);
  EXPECT_EQ(Keys(*info.GetResult()), (std::vector<std::wstring>{dir.Path("b.json")}));

  // A pattern that is not a regular expression lists nothing and says so.
  fs::Dir::ListFilesMatching broken(dir.Folder(), L"(", fs::Dir::kListFiles);
  // A failed listing still has a result to dereference; it is merely empty, and the last error
  // tells why.
  EXPECT_TRUE(broken.GetResult()->empty());
  EXPECT_EQ(broken.GetLastError(), 87u);
}

// Names here are exact: two paths that differ only in letter case are two files and two keys.
TEST_F(FsListingTest, PathsDifferingInCaseAreTwoKeysInMapsAndLists) {
  // Needs a file system that tells letter case apart; otherwise the second file would overwrite
  // the first.
  ListingFolder dir({"case.txt", "Case.txt"}, {});
  fs::Dir::ListNames list(dir.Folder(), L"*.*", fs::Dir::kListFiles);
  EXPECT_EQ(*list.GetResult(), (PathList{dir.Path("Case.txt"), dir.Path("case.txt")}));
  fs::Dir::ListFileInfo map(dir.Folder(), fs::Dir::kListFiles);
  EXPECT_EQ(Keys(*map.GetResult()), (std::vector<std::wstring>{dir.Path("Case.txt"), dir.Path("case.txt")}));
  fs::Dir::ListFilesMatching set(dir.Folder(), L".*", fs::Dir::kListFiles);
  EXPECT_EQ(set.GetResult()->size(), 2u);
  // No file has this spelling, so a lookup that ignored case would be caught here.
  EXPECT_FALSE(set.GetResult()->count(dir.Path("CASE.TXT")));
}

TEST_F(FsListingTest, MissingFolderGivesAnEmptyListing) {
  ListingFolder dir({}, {});
  fs::Dir::ListFileInfo missing(dir.Path("none"), fs::Dir::kListFiles);
  EXPECT_TRUE(missing.GetResult()->empty());
  // As with files, 2 means that the last part is missing and 3 that a folder above it is.
  EXPECT_EQ(missing.GetLastError(), 2u);
  fs::Dir::ListNames deeper(dir.Path("none/deeper"), L"*.*", fs::Dir::kListFiles);
  EXPECT_TRUE(deeper.GetResult()->empty());
  EXPECT_EQ(deeper.GetLastError(), 3u);
}

TEST_F(FsListingTest, FolderTextIsNormalisedAndATrailingSeparatorIgnored) {
  ListingFolder dir({"f"}, {"sub"});
  const std::wstring expected = dir.Path("sub/f");
  std::filesystem::rename(dir.path() + "/f", dir.path() + "/sub/f");
  // Four spellings of one folder must give the same entry path. A backslash counts as a separator,
  // and "x/.." is resolved as text, since no folder "x" exists for the system to walk through.
  for (const std::wstring& folder :
       {dir.Path("sub"), dir.Path("sub/"), dir.Path("sub\\"), dir.Path("x/../sub")}) {
    SCOPED_TRACE(WideToUtf8(folder));
    fs::Dir::ListNames names(folder, L"*.*", fs::Dir::kListFiles);
    EXPECT_EQ(*names.GetResult(), PathList{expected});
  }
  fs::FindDataW with{}, without{};
  auto a = layer_.FindFirst(dir.Path("sub/"), with);
  auto b = layer_.FindFirst(dir.Path("sub") + std::wstring(1, L'\0'), without);
  ASSERT_TRUE(a && b);
  // FindFirst already delivered the first record, so two more steps pass the dot entries and reach
  // "f". The finder opened with a trailing NUL in its folder text gets there just the same.
  ASSERT_TRUE(a->Next(with) && a->Next(with) && b->Next(without) && b->Next(without));
  EXPECT_STREQ(with.name, L"f");
  EXPECT_STREQ(without.name, L"f");
  EXPECT_FALSE(a->Next(with));
  EXPECT_EQ(a->GetLastError(), 18u);
}

TEST_F(FsListingTest, NameThatIsNotUtf8IsSkippedAndTheListingGoesOn) {
  ListingFolder dir({"a.txt", "z.txt"}, {});
  // The bytes FF and FE never occur in UTF-8. The leading "m" puts the name between the two good
  // ones, so the listing has to carry on past it.
  const std::string bad = dir.path() + "/m\xFF\xFE.txt";
  const int fd = ::open(bad.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);

  fs::Dir::ListNames names(dir.Folder(), L"*.*", fs::Dir::kListFiles);
  EXPECT_EQ(*names.GetResult(), (PathList{dir.Path("a.txt"), dir.Path("z.txt")}));
  EXPECT_EQ(names.GetLastError(), 18u);

  // The finder reports the entry it cannot translate, then goes on after it.
  fs::FindDataW record{};
  auto finder = layer_.FindFirst(dir.Folder(), record);
  ASSERT_NE(finder, nullptr);
  EXPECT_STREQ(record.name, L".");
  ASSERT_TRUE(finder->Next(record) && finder->Next(record));
  EXPECT_STREQ(record.name, L"a.txt");
  // False does not always mean the end. A loop over a finder has to look at the code: 1113 is an
  // entry to step over, 18 is the end.
  EXPECT_FALSE(finder->Next(record));
  EXPECT_EQ(finder->GetLastError(), 1113u);
  ASSERT_TRUE(finder->Next(record));
  EXPECT_STREQ(record.name, L"z.txt");
  EXPECT_FALSE(finder->Next(record));
  EXPECT_EQ(finder->GetLastError(), 18u);
}

std::string Repeat(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST_F(FsListingTest, Utf8RecordsCutLongNamesAt511BytesOnACharacterBoundary) {
  // "x", 199 three-byte characters and one two-byte character: 600 bytes, 201 characters.
  const std::string euro = "\xE2\x82\xAC";
  std::string name600 = "x";
  // 1 + 199 * 3 = 598 bytes so far; the two-byte character below brings it to 600.
  name600 += Repeat(euro, 199);
  name600 += "\xC3\xA9";
  ASSERT_EQ(name600.size(), 600u);
  fs::FindDataW wide{};
  const std::wstring wideName = Utf8ToWide(name600);
  // Copies no terminator; the record was zeroed when it was made, so the name ends properly.
  std::wmemcpy(wide.name, wideName.data(), wideName.size());
  wide.description.size = 42;
  fs::FindDataA narrow{};
  // Filled with a visible letter so that the length checked below proves a terminator was written.
  std::memset(narrow.name, 'Z', sizeof narrow.name);
  fs::FillFindDataA(wide, narrow);
  EXPECT_EQ(narrow.description.size, 42u);
  // Byte 511 is a character boundary here, 1 + 170 * 3 = 511, so nothing more is given up.
  EXPECT_EQ(std::strlen(narrow.name), 511u);
  EXPECT_EQ(std::string(narrow.name), name600.substr(0, 511));

  // Where byte 511 would split a character, the cut comes before that character.
  const std::string twoByte = Repeat("\xC3\xA9", 259);
  const std::wstring wideTwo = Utf8ToWide(twoByte);
  // 259 two-byte characters make 518 bytes. 511 is odd and would split the 256th, so 255 whole
  // characters remain, which is 510 bytes.
  std::wmemcpy(wide.name, wideTwo.data(), wideTwo.size());
  wide.name[wideTwo.size()] = L'\0';
  fs::FillFindDataA(wide, narrow);
  EXPECT_EQ(std::string(narrow.name), twoByte.substr(0, 510));

  // The system takes at most 255 bytes in a name: a 600-byte name is refused with 206.
  ListingFolder dir({}, {});
  EXPECT_EQ(layer_.OpenFile(dir.path() + "/" + name600, fs::kOpenModeCreateOrEmpty, 0), nullptr);
  EXPECT_EQ(layer_.GetLastError(), 206u);

  // The longest name it takes arrives whole through the UTF-8 records.
  const std::string longest = Repeat(euro, 85);  // 255 bytes
  // The file object is dropped at once; only the name on disk matters for the listing.
  ASSERT_TRUE(layer_.OpenFile(dir.path() + "/" + longest, fs::kOpenModeCreateOrEmpty, 0));
  fs::FindDataA record{};
  auto finder = layer_.FindFirst(dir.path(), record);
  ASSERT_NE(finder, nullptr);
  EXPECT_STREQ(record.name, ".");
  ASSERT_TRUE(finder->Next(record) && finder->Next(record));
  EXPECT_EQ(std::string(record.name), longest);
  EXPECT_EQ(record.description.attributes, 0u);
  EXPECT_FALSE(finder->Next(record));
  EXPECT_EQ(finder->GetLastError(), 18u);
}

TEST_F(FsListingTest, FindFirstOfAMissingFolderFails) {
  ListingFolder dir({"file"}, {});
  fs::FindDataW record{};
  EXPECT_EQ(layer_.FindFirst(dir.Path("none"), record), nullptr);
  EXPECT_EQ(layer_.GetLastError(), 2u);
  // A path that exists but is a file is refused with 3, unlike the 2 for a missing one.
  EXPECT_EQ(layer_.FindFirst(dir.Path("file"), record), nullptr);
  EXPECT_EQ(layer_.GetLastError(), 3u);
}

}  // namespace
