/*
 * Checks the texts made from system error codes, the predicates that sort such codes, and the
 * last-error value.
 */
#include "foundation/errors/system_error.h"

#include <gtest/gtest.h>

#include "foundation/threads/lock_logging.h"
#include "platform/win32_error.h"

namespace {

TEST(SystemError, FormatSystemErrorBlanksControlCharacters) {
  // The two blanks at the end replace control characters one for one, so the text keeps its
  // length.
  EXPECT_EQ(FormatSystemError(2), L"The system cannot find the file specified.  ");
  // A code without a message gives an empty text.
  EXPECT_EQ(FormatSystemError(0xFFFFFFFFu), L"");
  EXPECT_EQ(FormatSystemError(999999), L"");
}

TEST(SystemError, ErrorCodePredicatesAndLastError) {
  EXPECT_EQ(ErrorCodeNotSet(), 0x80000000u);
  EXPECT_TRUE(IsNoMoreFilesError(18));
  EXPECT_FALSE(IsNoMoreFilesError(2));
  EXPECT_TRUE(IsPathNotFoundError(2));
  EXPECT_TRUE(IsPathNotFoundError(3));
  EXPECT_FALSE(IsPathNotFoundError(18));
  EXPECT_TRUE(IsNoUnicodeTranslationError(1113));
  EXPECT_FALSE(IsNoUnicodeTranslationError(0));
  platform::SetLastError(183);
  EXPECT_EQ(GetLastSystemError(), 183u);
  // Cleared so that 183 does not linger for later tests.
  platform::SetLastError(0);
  EXPECT_TRUE(IsLockLoggingEnabled());
}

}  // namespace
