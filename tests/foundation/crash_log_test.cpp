// The crash log's pieces that need no crash: exception names, the mapping of signals onto
// exception codes, the exception line and the fixed-size text it is written into. The stack
// listing and the crashes themselves are in crash_stack_plain_test.cpp.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <string>

#include "foundation/crash/crash_handler.h"
#include "foundation/crash/exception_names.h"
#include "foundation/crash/fixed_text.h"
#include "foundation/crash/signal_exception_code.h"

namespace {

// Codes without a name of their own, such as 0 or 0xC0000004, one below ACCESS_VIOLATION, must
// give UNKNOWN. EXPECT_STREQ compares whole strings, so the two spaces that end FLOAT_UNDERFLOW
// are part of the expected name.
TEST(CrashLogTest, ExceptionNames) {
  struct Case {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0xC0000005, "ACCESS_VIOLATION"},
      {0xC0000094, "INTEGER_DIVIDE_BY_ZERO"},
      {0xC00000FD, "STACK_OVERFLOW"},
      {0x40000005, "SEGMENT_NOTIFICATION"},
      {0xC000013A, "CONTROL_C_EXIT"},
      {0xC0000093, "FLOAT_UNDERFLOW  "},
      {0xE06D7363, "UNKNOWN"},
      {0, "UNKNOWN"},
      {0xC0000004, "UNKNOWN"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetExceptionName(c.code), c.name) << std::hex << c.code;
}

// The overflow flag decides between two codes for the same signal: SIGSEGV with SEGV_MAPERR is
// 0xC0000005 without it and 0xC00000FD with it.
TEST(CrashLogTest, SignalsMapOntoExceptionCodes) {
  struct Case {
    int signal;
    int code;
    bool overflow;
    uint32_t exception;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, false, 0xC0000005}, {SIGSEGV, SEGV_ACCERR, false, 0xC0000005},
      {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},  {SIGSEGV, SI_USER, false, 0xC0000005},
      {SIGFPE, FPE_INTDIV, false, 0xC0000094},   {SIGFPE, FPE_INTOVF, false, 0xC0000095},
      {SIGFPE, FPE_FLTDIV, false, 0xC000008E},   {SIGFPE, FPE_FLTUND, false, 0xC0000093},
      {SIGFPE, FPE_FLTINV, false, 0xC0000090},   {SIGBUS, BUS_ADRALN, false, 0x80000002},
      {SIGBUS, BUS_ADRERR, false, 0xC0000006},   {SIGILL, ILL_ILLOPC, false, 0xC000001D},
      {SIGILL, ILL_PRVOPC, false, 0xC0000096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExceptionCodeOfSignal(c.signal, c.code, c.overflow), c.exception)
        << c.signal << "/" << c.code;
  }
  // A fault counts as an overflow on either side of the second argument, here 8 bytes below it and
  // 4096 above it.
  EXPECT_TRUE(IsStackOverflowFault(0x7000'0000 - 8, 0x7000'0000));
  EXPECT_TRUE(IsStackOverflowFault(0x7000'0000 + 4096, 0x7000'0000));
  EXPECT_FALSE(IsStackOverflowFault(0, 0x7000'0000));
  // With 0 as the second argument the answer is no, though the fault lies only 16 bytes from it.
  EXPECT_FALSE(IsStackOverflowFault(0x10, 0));
}

TEST(CrashLogTest, ExceptionLine) {
  char buffer[300];
  // The thread number is padded with zeros to eight digits, 4660 giving 00004660; the longer
  // 123456789 below is printed whole. The address gets no padding, so 0 becomes 0x0.
  FormatExceptionLine(0xC0000005, "ACCESS_VIOLATION", 4660, 0x7F00DEADBEEFull, buffer);
  EXPECT_STREQ(buffer,
               "\tEXCEPTION code: 0xC0000005 ACCESS_VIOLATION on thread 00004660 address: "
               "0x7F00DEADBEEF\n");
  FormatExceptionLine(0xE06D7363, "UNKNOWN", 123456789, 0, buffer);
  EXPECT_STREQ(buffer, "\tEXCEPTION code: 0xE06D7363 UNKNOWN on thread 123456789 address: 0x0\n");

  // A name too long for the line is cut so that 299 characters and the NUL remain.
  std::string longName(400, 'N');
  FormatExceptionLine(1, longName.c_str(), 1, 1, buffer);
  EXPECT_EQ(std::string(buffer).size(), 299u);
}

TEST(CrashLogTest, FixedTextCutsAndPads) {
  char buffer[8];
  // The size includes the NUL, so eight bytes hold seven characters.
  FixedText text(buffer, sizeof(buffer));
  // 7 at width 3 gives 007 and 0xab gives AB in capitals: five characters, which leave room for
  // two of xyzw.
  text.AppendDecimal(7, 3);
  text.AppendHex(0xab);
  EXPECT_EQ(text.View(), "007AB");
  text.Append("xyzw");
  EXPECT_EQ(text.View(), "007ABxy");
  EXPECT_EQ(buffer[7], '\0');
  // Truncate must put a new NUL after the second character, since the check reads the raw buffer.
  text.Truncate(2);
  EXPECT_STREQ(buffer, "00");
}

TEST(CrashLogTest, FixedTextFormatsWideTextAsUtf8AndCutsWhatDoesNotFit) {
  char buffer[64];
  FixedText text(buffer, sizeof(buffer));
  text.AppendFormat(L"%ls: %lld ms (%08X)", L"Stra\u00DFe", -12LL, 0xABCDu);
  // The literal is split before the e, which would otherwise be read as one more digit of the \x9F
  // escape.
  EXPECT_EQ(text.View(), "Stra\xC3\x9F" "e: -12 ms (0000ABCD)");
  // Longer than the formatting room: cut there, never past the caller's buffer.
  const std::wstring longer(FixedText::kFormatUnits + 10, L'x');
  char wide[FixedText::kFormatUnits + 64];
  // This buffer is 64 bytes larger than the formatting room, so the room and not the buffer sets
  // the cut.
  FixedText cut(wide, sizeof(wide));
  cut.AppendFormat(L"%ls", longer.c_str());
  EXPECT_LE(cut.Size(), FixedText::kFormatUnits);
  EXPECT_EQ(cut.View().find_first_not_of('x'), std::string_view::npos);
}

}  // namespace
