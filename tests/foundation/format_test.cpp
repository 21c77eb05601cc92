/*
 * Checks wide formatting with ordinary, empty, null, very long and unconvertible input, then the
 * log helpers built for optional logs, and the report on choosing a UTF-8 locale. The formatter
 * answers a failed conversion with empty text, so a caller cannot tell that from a result that is
 * really empty.
 */
#include "foundation/text/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

#include "foundation/text/locale_report.h"
#include "support/counting_debug_log.h"

namespace {

TEST(FormatWString, FormatsWithGlibcConversions) {
  const std::wstring key = L"IngestConfig";
  // Wide arguments need %ls: in glibc a plain %s takes a narrow string even in a wide format.
  EXPECT_EQ(FormatWString(L"Editing storage %ls from file: %ls", key.c_str(), L"/var/x.json"),
            L"Editing storage IngestConfig from file: /var/x.json");
  EXPECT_EQ(FormatWString(L"CoreWatchDog: Started. TimeoutSec = %d", 60), L"CoreWatchDog: Started. TimeoutSec = 60");
  EXPECT_EQ(FormatWString(L"%lld %llu %08X %zu %u", INT64_MIN, UINT64_MAX, 0xBEEFu, size_t{7}, 4000000000u),
            L"-9223372036854775808 18446744073709551615 0000BEEF 7 4000000000");
  EXPECT_EQ(FormatWString(L"%.2f%%", 12.345), L"12.35%");
  EXPECT_EQ(FormatWString(std::wstring(L"%ls-%d"), L"x", -1), L"x--1");
}

TEST(FormatWString, EmptyResultAndNullFormat) {
  EXPECT_EQ(FormatWString(L""), L"");
  EXPECT_EQ(FormatWString(L"%ls", L""), L"");
  // The cast gives the null a pointer type, as FormatWString also accepts a std::wstring.
  EXPECT_EQ(FormatWString(static_cast<const wchar_t*>(nullptr)), L"");
}

TEST(FormatWString, TextOfAnyLength) {
  // The brackets add two characters, so the results are 513, 514, 515 and 100002 long, and the
  // full comparison shows any cut.
  for (const size_t length : {size_t{511}, size_t{512}, size_t{513}, size_t{100000}}) {
    const std::wstring long_text(length, L'x');
    const std::wstring result = FormatWString(L"[%ls]", long_text.c_str());
    ASSERT_EQ(result.size(), length + 2);
    EXPECT_EQ(result, L"[" + long_text + L"]");
  }
}

TEST(FormatWString, FailedConversionGivesEmptyNotPartialText) {
  // A narrow argument that is not valid in the C.UTF-8 character type cannot be converted.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  // %s converts narrow bytes by the process's LC_CTYPE, so the outcome depends on this call.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(FormatWString(L"ok %s", "caf\xC3\xA9"), L"ok caf\u00E9");
  EXPECT_EQ(FormatWString(L"before %s after", "bad \xFF byte"), L"");
  const std::wstring long_text(2000, L'y');
  // The failure comes after 2000 good characters, and even those must not be returned.
  EXPECT_EQ(FormatWString(L"%ls %s", long_text.c_str(), "bad \xFF byte"), L"");
  // The locale is process-wide, so it is put back for the tests that follow.
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(LogWrite, WritesAtTheLevelOnlyWhenThereIsALog) {
  auto log = std::make_shared<CountingDebugLog>();
  // The threshold is inclusive: levels 1 and 2 are written, 3 is dropped.
  log->SetLoggingLevel(2);
  const std::shared_ptr<IDebugLog> base = log;
  LogWrite(base, 1, L"kept");
  LogWriteCStr(base, 2, L"kept too");
  LogWrite(base, 3, L"above the threshold");
  LogWrite(nullptr, 1, L"nowhere");
  LogWriteCStr(nullptr, 1, L"nowhere");
  const auto lines = log->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, L"kept");
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(lines[1].text, L"kept too");
}

TEST(Utf8LocaleReport, ReportsTheAttemptsAndTheSelectedLocale) {
  std::string report;
  const bool selected = GetSelectedUtf8Locale(&report);
  // A new attempt must agree with the stored outcome, in both the flag and the text.
  const Utf8LocaleReport fresh = InitUtf8Locale();
  EXPECT_EQ(selected, fresh.selected);
  EXPECT_EQ(report, fresh.report);
  // glibc has no locale named by the encoding alone.
  EXPECT_NE(report.find(" '.utf8' locale not found."), std::string::npos) << report;
  // Which branch runs depends on the locales installed on the machine. A search with rfind from
  // position 0 matches only at the start, so it tests a prefix.
  if (selected) {
    EXPECT_EQ(report.rfind("Init UTF-8 locale OK :", 0), 0u) << report;
  } else {
    EXPECT_EQ(report.rfind("Init UTF-8 locale FAIL : '.utf8' locale not found. 'en_US.utf8' locale not found. "
                           "'ru_RU.utf8' locale not found. Select current locale. Selected Locale: ",
                           0),
              0u)
        << report;
  }
  EXPECT_NE(report.find(" Selected Locale: " + fresh.locale.name()), std::string::npos) << report;
}

}  // namespace
