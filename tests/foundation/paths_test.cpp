/*
 * Checks the path text helpers against fixed inputs and exact results, without touching the file
 * system. Most helpers return a new string, while NormalizePath and the Ensure and Remove
 * functions edit their argument in place, so those tests work on a copy.
 */
#include "foundation/text/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(Paths, NormalizePathExamples) {
  struct Case {
    const wchar_t* input;
    const wchar_t* expected;
  };
  // A ".." removes the segment before it and stays when there is none: in "a/../../b" the first
  // cancels "a" and the second remains. An empty segment counts too, so "a//../b" gives "a/b".
  const Case cases[] = {
      {L"a/b/../c", L"a/c"},
      {L"a\\b\\..\\c", L"a/c"},
      {L"/x/./y", L"/x/y"},
      {L"../../a", L"../../a"},
      {L"a/..", L""},
      {L"./a", L"a"},
      {L".", L""},
      {L"a/.", L"a"},
      {L"a/./", L"a/"},
      {L"a/../../b", L"../b"},
      {L"a//b", L"a//b"},
      {L"a//../b", L"a/b"},
      {L"/", L"/"},
      {L"/..", L"/.."},
      {L"/a/..", L"/"},
      {L"/./a", L"/a"},
      {L"//server/share/x/../y", L"//server/share/y"},
      {L"C:/x/./y", L"C:/x/y"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    std::wstring path = c.input;
    NormalizePath(path);
    EXPECT_EQ(path, c.expected) << c.input;
  }
}

TEST(Paths, SeparatorHelpers) {
  struct Case {
    std::wstring input;
    std::wstring with;     // WithTrailingSeparator / EnsureTrailingSeparator
    std::wstring without;  // RemoveTrailingSeparator
  };
  // The explicit lengths keep the null inside the string; a plain literal would end before it. A
  // trailing null is dropped before the separator is handled, yet a lone null stays empty while an
  // empty text becomes "/".
  const Case cases[] = {
      {L"", L"/", L""},
      {L"a", L"a/", L"a"},
      {L"a/", L"a/", L"a"},
      {L"/", L"/", L""},
      {std::wstring(L"a\0", 2), L"a/", L"a"},
      {std::wstring(L"a/\0", 3), L"a/", L"a"},
      {std::wstring(L"\0", 1), L"", L""},
  };
  for (const Case& c : cases) {
    std::wstring moved = c.input;
    EXPECT_EQ(WithTrailingSeparator(std::move(moved)), c.with);
    std::wstring inPlace = c.input;
    EnsureTrailingSeparator(inPlace);
    EXPECT_EQ(inPlace, c.with);
    std::wstring removed = c.input;
    RemoveTrailingSeparator(removed);
    EXPECT_EQ(removed, c.without);
  }
  EXPECT_EQ(WithTrailingSeparatorA(""), "/");
  EXPECT_EQ(WithTrailingSeparatorA("dir"), "dir/");
  // Only one separator goes per call.
  std::string narrow = "dir//";
  RemoveTrailingSeparatorA(narrow);
  EXPECT_EQ(narrow, "dir/");
}

TEST(Paths, PartsAndJoins) {
  EXPECT_EQ(GetFileNamePart(L"/var/log/app.log"), L"app.log");
  EXPECT_EQ(GetFileNamePart(L"/var/log/"), L"log");
  EXPECT_EQ(GetFileNamePart(L"name"), L"");
  EXPECT_EQ(GetFileNamePart(L"name/"), L"");
  EXPECT_EQ(GetParentFolder(L"/var/log/app.log"), L"/var/log");
  EXPECT_EQ(GetParentFolder(L"/app.log"), L"");
  EXPECT_EQ(GetParentFolder(L"app.log"), L"");

  EXPECT_EQ(JoinPath(L"/var/log", L"app.log"), L"/var/log/app.log");
  EXPECT_EQ(JoinPath(L"", L"name"), L"/name");
  EXPECT_EQ(JoinPath(L"folder", L""), L"folder/");
  // The folder's own slash serves as the separator, but a leading slash on the name is kept.
  EXPECT_EQ(JoinPath(L"folder/", L"/name"), L"folder//name");
  EXPECT_EQ(JoinPath(L"folder", L"sub/"), L"folder/sub");
  EXPECT_EQ(JoinPathW(L"/var", std::wstring(L"x")), L"/var/x");
  EXPECT_EQ(JoinPathW(L"", std::wstring()), L"/");
}

TEST(Paths, SplitLines) {
  using Lines = std::vector<std::wstring>;
  EXPECT_EQ(SplitLines(L"a\nb\n"), (Lines{L"a", L"b"}));
  EXPECT_EQ(SplitLines(L"a\n\nb"), (Lines{L"a", L"", L"b"}));
  EXPECT_EQ(SplitLines(L""), Lines{});
  // A delimiter ends a line rather than starting another, so a lone one yields one empty line.
  EXPECT_EQ(SplitLines(L"\n"), Lines{L""});
  EXPECT_EQ(SplitLines(L"x;y", L';'), (Lines{L"x", L"y"}));
}

}  // namespace
