/*
 * Checks the helpers reached through one header: error texts and predicates, file times, and the
 * names and base addresses of loaded modules. The module tests take their expected values from
 * Linux itself, from /proc/self/exe for the program and from dladdr for a shared library, so they
 * hold wherever the program is installed.
 */
#include "foundation/system_helpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <filesystem>

#include "platform/win32_error.h"

namespace {

TEST(SystemHelpers, FormatSystemErrorBlanksControlCharacters) {
  EXPECT_EQ(FormatSystemError(2), L"The system cannot find the file specified.  ");
  // Neither code has a message, and the result is empty rather than a substitute text.
  EXPECT_EQ(FormatSystemError(0xFFFFFFFFu), L"");
  EXPECT_EQ(FormatSystemError(999999), L"");
}

TEST(SystemHelpers, ErrorCodePredicatesAndLastError) {
  EXPECT_EQ(ErrorCodeNotSet(), 0x80000000u);
  EXPECT_TRUE(IsNoMoreFilesError(18));
  EXPECT_FALSE(IsNoMoreFilesError(2));
  EXPECT_TRUE(IsPathNotFoundError(2));
  EXPECT_TRUE(IsPathNotFoundError(3));
  EXPECT_FALSE(IsPathNotFoundError(18));
  EXPECT_TRUE(IsNoUnicodeTranslationError(1113));
  EXPECT_FALSE(IsNoUnicodeTranslationError(0));
  // Set through the platform layer and read back through the helper, which shows that both use the
  // same value.
  platform::SetLastError(183);
  EXPECT_EQ(GetLastSystemError(), 183u);
  platform::SetLastError(0);
  EXPECT_TRUE(IsLockLoggingEnabled());
}

TEST(SystemHelpers, FileTimes) {
  // File time of 1970-01-01 00:00 UTC, counted in 100 ns units from 1601.
  constexpr uint64_t k1970 = 116444736000000000ull;
  struct Case {
    uint64_t fileTime;
    int32_t seconds;
    int32_t nanoseconds;
  };
  const Case cases[] = {
      {k1970, 0, 0},
      {k1970 + 1, 0, 100},
      {k1970 + 15000000, 1, 500000000},
      {k1970 - 15000000, -1, -500000000},
      // Past January 2038 only the low 32 bits of the seconds are kept.
      {k1970 + (1ull << 31) * 10000000, INT32_MIN, 0},
  };
  // Both parts take the sign of the distance from 1970. In the last case 2^31 seconds do not fit
  // in 32 signed bits and wrap to INT32_MIN.
  for (const Case& c : cases) {
    const fs::FileTime t = FileTimeToUnixTime(c.fileTime);
    EXPECT_EQ(t.seconds, c.seconds) << c.fileTime;
    EXPECT_EQ(t.nanoseconds, c.nanoseconds) << c.fileTime;
  }
  uint64_t now = 0;
  ASSERT_TRUE(GetSystemFileTime(now));
  const int64_t unixNow = static_cast<int64_t>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>((now - k1970) / 10000000), static_cast<double>(unixNow), 2.0);
}

TEST(SystemHelpers, ModuleFileNameOfTheProgram) {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  ASSERT_GT(length, 0);
  // readlink adds no terminating null, so the string is built from the returned length.
  const std::filesystem::path exe(std::string(buffer, static_cast<size_t>(length)));

  // The first flag adds the directory and the second keeps the extension; without arguments only
  // the bare name of the program is left.
  EXPECT_EQ(GetModuleFileNamePartA(), exe.stem().string());
  EXPECT_EQ(GetModuleFileNamePartA(false, true), exe.filename().string());
  EXPECT_EQ(GetModuleFileNamePartA(true, true), exe.string());
  EXPECT_EQ(GetModuleFileNamePart(true, false), (exe.parent_path() / exe.stem()).wstring());
}

TEST(SystemHelpers, ModuleOfASharedLibrary) {
  // dladdr lives in the C library (or libdl), a shared object with a dotted, versioned name.
  const void* address = reinterpret_cast<const void*>(&dladdr);
  const void* base = GetModuleBaseOfAddress(address);
  ASSERT_NE(base, nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(address, &info), 0);
  // Any address inside a module leads to its load base, the same one that dladdr reports.
  EXPECT_EQ(base, info.dli_fbase);
  const std::filesystem::path library(info.dli_fname);
  EXPECT_EQ(GetModuleFileNamePartA(false, true, base), library.filename().string());
  // Here the module is given by an address inside it, above by its base; both are accepted. Only
  // the last extension goes, so a name such as libc.so.6 becomes libc.so.
  EXPECT_EQ(GetModuleFileNamePartA(false, false, address), library.stem().string());
  // Without an argument the result is the base of a module other than the library's.
  EXPECT_NE(GetModuleBaseOfAddress(), nullptr);
  EXPECT_NE(GetModuleBaseOfAddress(), base);
}

}  // namespace
