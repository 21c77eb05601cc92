/*
 * Checks how errno values become Win32 codes, which message text belongs to a code, and that the
 * last error is kept per thread.
 */
#include "platform/win32_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(Win32Error, ErrnoMapsOntoTheCodesCallersTest) {
  struct Case {
    int err;
    uint32_t code;
  } const cases[] = {
      {0, 0},          {ENOENT, 2},   {ENOTDIR, 3}, {EACCES, 5},  {EPERM, 5},     {EXDEV, 17},
      {EAGAIN, 33},    {EEXIST, 80},  {EINVAL, 87}, {ENOSPC, 112}, {ENOTEMPTY, 145},
      {ENAMETOOLONG, 206}, {EILSEQ, 1113}, {ELOOP, 1921}, {ENOTRECOVERABLE, 31},
  };
  // Each code in the table must also have a message, including 0 for success. EACCES and EPERM
  // deliberately share code 5.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::Win32ErrorFromErrno(c.err), c.code) << "errno " << c.err;
    EXPECT_NE(platform::SystemMessage(c.code), nullptr) << "code " << c.code;
  }
}

TEST(Win32Error, MessagesEndInCrLfAndUnknownCodesHaveNone) {
  EXPECT_STREQ(platform::SystemMessage(2), L"The system cannot find the file specified.\r\n");
  EXPECT_STREQ(platform::SystemMessage(platform::kErrorNotRegularFile), L"The file cannot be accessed by the system.\r\n");
  EXPECT_EQ(platform::SystemMessage(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(platform::SystemMessage(999999), nullptr);
}

TEST(Win32Error, LastErrorIsPerThread) {
  platform::SetLastErrorFromErrno(ENOENT);
  // The new thread must start at 0 although this one already holds 2, and the 5 it stores must be
  // gone from view after the join.
  std::thread other([] {
    EXPECT_EQ(platform::GetLastError(), 0u);
    platform::SetLastError(5);
  });
  other.join();
  EXPECT_EQ(platform::GetLastError(), 2u);
}

}  // namespace
