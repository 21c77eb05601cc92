// A broken-down date and time with milliseconds (the fields of a system time), with fixed-width
// digit writers and parsers for dated file names, log time stamps and wire records. The writers
// put exactly four year digits; the buffers are the caller's and must be large enough.
#pragma once

#include <cstdint>
#include <string_view>

struct UnpackedValue {
  uint16_t year = 0;
  uint16_t month = 0;        // 1..12
  uint16_t day_of_week = 0;  // 0 = Sunday; filled by the setters, otherwise ignored
  uint16_t day = 0;          // 1..31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;

  // All fields 0.
  void Clear();
  // All fields from the wall clock in force (clock.h), as local time or as UTC.
  void SetLocalTime();
  void SetSystemTime();
  // All fields from an instant in 100-ns ticks since 1970 UTC, as local time or as UTC.
  void SetFromWallTime(int64_t ticks_100ns, bool local);

  // Days since 1970-01-01. Throws std::invalid_argument with
  // "UnpackedValue::GetDateAsInteger() : year must not be less 1970" for a year before 1970,
  // and with "UnpackedValue::GetDateAsInteger() : invalid date" for a month or day that does not
  // exist (month 0 or 13, 31 April, 29 February of a common year).
  uint32_t GetDateAsInteger() const;
  // GetDateAsInteger() * 86400 + the time of day in seconds (milliseconds ignored); throws as it.
  uint64_t GetSecondsSince1970() const;

  // Each writer ends its text with a NUL and returns the position of that NUL.
  // YYYY<sep>MM<sep>DD; a separator of 0 writes none.
  wchar_t* WriteDate(wchar_t* buf, wchar_t sep) const;
  char* WriteDateA(char* buf, char sep) const;
  // HH<sep>MM<sep>SS.mmm; with a separator of 0 just HHMMSS.
  wchar_t* WriteTime(wchar_t* buf, wchar_t sep) const;
  char* WriteTimeA(char* buf, char sep) const;
  // The date, the joining character (always written) and the time.
  wchar_t* WriteDateTime(wchar_t* buf, wchar_t date_sep, wchar_t time_sep, wchar_t join) const;
  char* WriteDateTimeA(char* buf, char date_sep, char time_sep, char join) const;
  // YYYYMMDD-HHMMSS: 15 characters.
  wchar_t* WriteCompactDateTime(wchar_t* buf) const;

  // The parsers read fixed-width fields from the start of the text and ignore what follows.
  // Each returns true and sets only the fields it reads, or returns false and changes nothing
  // when a character does not fit or the date or time does not exist (month 13, 30 February,
  // hour 24, minute or second 60). A separator of 0 means no separator.
  // YYYYMMDD.
  bool ParseCompactDate(std::wstring_view text);
  // YYYY<sep>MM<sep>DD.
  bool ParseDate(std::wstring_view text, wchar_t sep);
  // HH<sep>MM<sep>SS.mmm (the milliseconds are required).
  bool ParseTime(std::wstring_view text, wchar_t sep);
  // A date as ParseDate reads it, one blank, a time as ParseTime reads it.
  bool ParseDateTime(std::wstring_view text, wchar_t date_sep, wchar_t time_sep);
  // The same form with its values taken as they stand: only digits and separators are checked,
  // so month 13 or hour 25 are read (a peer's record that is carried, not computed with).
  bool ParseDateTimeForm(std::wstring_view text, wchar_t date_sep, wchar_t time_sep);
};

// Whether year-month-day is a day of the Gregorian calendar.
bool IsValidCalendarDate(int year, int month, int day) noexcept;
