/*
 * Checks how ErrInfo prints itself, how its setters change it, and when it writes to the debug
 * log. An error destroyed while still unhandled writes a line if a debug log is installed, so
 * tests about text or setters end by marking their errors handled. The logging tests install a
 * counting log first, let the results die in an inner block, and only then count the lines.
 */
#include "foundation/errors/err_info.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/counting_debug_log.h"

namespace {

// SetText returns the result for chaining, so the return constructs a new ErrInfo from the
// temporary. That hands the duty to log over to the returned one. The fixed location is what the
// logging test expects to read back.
ErrInfo MakeError(const wchar_t* text) { return ErrInfo("Test::MakeError", "/src/x/maker.cpp", 7).SetText(text); }

TEST(ErrInfoText, FreshResultIsOkAndPrintsItsLocation) {
  // The path mixes both separators: the printed file name starts after the last one of either
  // kind, here the backslash.
  ErrInfo result("Core::BaseBrain::Init", "/work/src/brain\\base_brain.cpp", 42);
  EXPECT_TRUE(result.IsOk());
  EXPECT_FALSE(result.IsHandled());
  EXPECT_EQ(result.GetShortText(), L"Ok:");
  EXPECT_EQ(result.GetText(), L"Ok: Method=Core::BaseBrain::Init File=base_brain.cpp:42 ");
  EXPECT_EQ(result.GetErrorText(), L"");
  result.MarkHandled();
}

TEST(ErrInfoText, TextForms) {
  struct Case {
    int kind;  // 1 system error, 3 text, 7 success with text
    uint32_t code;
    const wchar_t* text;
    const wchar_t* expected;
  };
  // The "Error: " or "Ok: " prefix is added only when the text does not already begin with that
  // word: "Error opening file" stays as it is, while "Erro" is one letter short and becomes
  // "Error: Erro". System codes print in decimal and hex, so 183 gives 183/B7h, and a code without
  // a description leaves the parentheses empty.
  const Case cases[] = {
      {3, 0, L"Disk gone", L"Error: Disk gone"},
      {3, 0, L"Error", L"Error"},
      {3, 0, L"Error opening file", L"Error opening file"},
      {3, 0, L"Erro", L"Error: Erro"},
      {3, 0, L"", L"Error:"},
      {3, 0, L"two\r\nlines", L"Error: two\r\nlines"},
      {1, 0xFFFFFFFFu, L"Open failed",
       L"ErrType: 1 ErrCode: 4294967295/FFFFFFFFh () Error: Open failed"},
      {1, 2, L"Open failed",
       L"ErrType: 1 ErrCode: 2/2h (The system cannot find the file specified.  ) Error: Open failed"},
      {1, 183, L"Error creating folder",
       L"ErrType: 1 ErrCode: 183/B7h (Cannot create a file when that file already exists.  ) Error creating folder"},
      {7, 0, L"Done", L"Ok: Done"},
      {7, 0, L"Ok, all written", L"Ok, all written"},
      {7, 0, L"O", L"Ok: O"},
  };
  for (const Case& c : cases) {
    ErrInfo result = ERR_INFO("Test");
    if (c.kind == 1) {
      result.SetSystemError(c.code, c.text);
    } else {
      result.SetText(c.text);
      if (c.kind == 7) {
        // SetText has just made this an error, so the success kind has to be written into the data
        // after it.
        result.GetData()->kind = ErrInfo::kKindOkText;
      }
    }
    EXPECT_EQ(result.GetShortText(), c.expected) << c.text;
    EXPECT_EQ(result.IsOk(), c.kind == 7) << c.text;
    result.MarkHandled();
  }
}

TEST(ErrInfoText, SystemErrorMinusOnePrintsUnsignedCode) {
  ErrInfo result = ERR_INFO("Test");
  // The code is held signed but printed unsigned, so the same 32 bits read as -1 and as
  // 4294967295.
  result.SetSystemError(static_cast<uint32_t>(-1), L"");
  EXPECT_EQ(result.GetCode(), -1);
  EXPECT_NE(result.GetShortText().find(L" ErrCode: 4294967295/FFFFFFFFh"), std::wstring::npos);
  result.MarkHandled();
}

TEST(ErrInfoText, LocationWithoutMethodOrSeparator) {
  ErrInfo noMethod(nullptr, "plain.cpp", 3);
  noMethod.SetText(L"bad");
  // Without a method its part is left out but both spaces around it remain. Without a file, below,
  // the line number goes too.
  EXPECT_EQ(noMethod.GetText(), L"Error: bad  File=plain.cpp:3 ");
  ErrInfo noFile("Only::Method", nullptr, 3);
  EXPECT_EQ(noFile.GetText(), L"Ok: Method=Only::Method");
  noMethod.MarkHandled();
}

TEST(ErrInfoText, NestedResultsAreNumberedAndSeparated) {
  ErrInfo outer("Outer", "o.cpp", 1);
  outer.SetText(L"outer failed");
  ErrInfo inner("Inner", "i.cpp", 2);
  inner.SetSystemError(5, L"inner failed");
  // The move leaves inner an empty, handled success, so only outer needs marking below.
  outer.GetData()->nested.push_back(std::move(inner));
  EXPECT_EQ(outer.GetShortText(),
            L"0>Error: outer failed\n1>ErrType: 1 ErrCode: 5/5h (Access is denied.  ) Error: inner failed");
  outer.MarkHandled();
}

TEST(ErrInfoSetters, AddTextJoinsLinesAndKeepsSystemKind) {
  {
    ErrInfo result = ERR_INFO("Test");
    // The first text gets no separator before it. With no debug log installed the lines are joined
    // by a plain CR LF; with one, its LineSeparator is used, as below.
    result.AddText(L"first").AddText(L"second");
    EXPECT_EQ(result.GetKind(), ErrInfo::kKindText);
    EXPECT_EQ(result.GetErrorText(), L"first\r\nsecond");
    result.MarkHandled();
  }
  ScopedCountingDebugLog log;
  log.Log().LineSeparator = L"\r\n   ";
  ErrInfo result = ERR_INFO("Test");
  result.SetSystemError(32, L"locked").AddText(L"retry later");
  EXPECT_EQ(result.GetKind(), ErrInfo::kKindSystem);
  EXPECT_EQ(result.GetCode(), 32);
  EXPECT_EQ(result.GetErrorText(), L"locked\r\n   retry later");
  result.MarkHandled();
}

TEST(ErrInfoSetters, SetterOnSuccessWithTextMakesAnError) {
  ErrInfo result = ERR_INFO("Test");
  result.SetText(L"Ok so far");
  result.GetData()->kind = ErrInfo::kKindOkText;
  ASSERT_TRUE(result.IsOk());
  result.AddText(L"then broke");
  EXPECT_FALSE(result.IsOk());
  EXPECT_EQ(result.GetKind(), ErrInfo::kKindText);
  // One invalid byte makes the whole text fall back to a question mark for each non-ASCII byte:
  // C3, A9 and FF give three, although C3 A9 alone is a valid character, as the next call shows.
  result.SetTextUtf8("caf\xC3\xA9 \xFF");
  EXPECT_EQ(result.GetErrorText(), L"caf?? ?");
  result.SetTextUtf8("caf\xC3\xA9");
  EXPECT_EQ(result.GetErrorText(), L"caf\u00E9");
  result.MarkHandled();
}

TEST(ErrInfoSetters, CopiesShareOneErrData) {
  ErrInfo original = MakeError(L"first");
  // Copying also passes on the duty to log, so marking the copy is enough at the end.
  ErrInfo copy(original);
  copy.SetText(L"changed");
  EXPECT_EQ(original.GetErrorText(), L"changed");
  copy.MarkHandled();
}

TEST(ErrInfoLogging, UnhandledErrorIsLoggedOnceWithLocation) {
  ScopedCountingDebugLog log;
  { ErrInfo error = MakeError(L"lost"); }
  ASSERT_EQ(log.Log().Count(), 1u);
  EXPECT_EQ(log.Log().Lines()[0].text, L"Error: lost Method=Test::MakeError File=maker.cpp:7 ");
  EXPECT_EQ(log.Log().Lines()[0].level, -1);
}

TEST(ErrInfoLogging, SuccessesAndHandledErrorsWriteNothing) {
  ScopedCountingDebugLog log;
  { ErrInfo success = ERR_INFO("Test"); }
  { MakeError(L"handled").MarkHandled(); }
  {
    ErrInfo error = MakeError(L"x");
    ErrInfo copy(error);
    copy.MarkHandled();
  }
  EXPECT_EQ(log.Log().Count(), 0u);
}

TEST(ErrInfoLogging, CopyMoveAndAssignChainsWriteExactlyOneLine) {
  ScopedCountingDebugLog log;
  {
    // Each copy, move or assignment hands the unhandled error on, from a through to f, and leaves
    // its source handled. Only f still owes a line when the block ends; a source that kept the
    // duty would raise the count above one.
    ErrInfo a = MakeError(L"chain");
    ErrInfo b(a);
    EXPECT_TRUE(a.IsHandled());
    ErrInfo c(std::move(b));
    EXPECT_TRUE(b.IsOk());
    EXPECT_TRUE(b.IsHandled());
    ErrInfo d = ERR_INFO("Target");
    d = c;
    ErrInfo e = ERR_INFO("Target");
    e = std::move(d);
    EXPECT_TRUE(d.IsOk());
    ErrInfo f = ERR_INFO("Target");
    f = e;
    EXPECT_EQ(f.GetErrorText(), L"chain");
  }
  EXPECT_EQ(log.Log().Count(), 1u);
  // A result returned through a chained setter is handed over, not logged twice.
  { ErrInfo returned = MakeError(L"returned"); }
  // The count runs on from the chain above: one line from there and one from here.
  EXPECT_EQ(log.Log().Count(), 2u);
}

TEST(ErrInfoLogging, SuccessAssignedOverUnhandledErrorDropsIt) {
  ScopedCountingDebugLog log;
  {
    ErrInfo error = MakeError(L"dropped");
    // Assignment replaces the old error without logging it, both from a temporary here and from a
    // named success below.
    error = ERR_INFO("Fresh");
    EXPECT_TRUE(error.IsOk());
    ErrInfo moved = MakeError(L"dropped too");
    ErrInfo success = ERR_INFO("Fresh");
    moved = success;
  }
  EXPECT_EQ(log.Log().Count(), 0u);
}

TEST(ErrInfoLogging, NoDebugLogMeansNoOutputAndNoFault) {
  // Left unhandled with no log installed, so its destruction has to cope with having nowhere to
  // write.
  ErrInfo error = MakeError(L"nowhere to go");
  EXPECT_FALSE(error.IsOk());
}

TEST(ErrException, CarriesItsMessage) {
  try {
    // Caught as std::exception, so handlers that know only the standard base still get the
    // message.
    throw ErrException("Protocol error. No ack received");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Protocol error. No ack received");
  }
}

}  // namespace
