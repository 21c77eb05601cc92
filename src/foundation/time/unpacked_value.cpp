/*
 * Fills broken-down date and time fields from a clock instant or from text, and turns them back
 * into text or into day and second counts since 1970. The writers chain small helpers that each
 * take a position in the buffer and return the next one; the templates serve narrow and wide
 * characters alike. The parsers run a forward-only reader over the text and store into the value
 * only after all fields have passed, so a failed parse leaves it as it was. No writer checks the
 * size of its buffer.
 */
#include "foundation/time/unpacked_value.h"

#include <ctime>
#include <stdexcept>

#include "foundation/time/clock.h"

namespace {

template <class Ch>
Ch* Put2(Ch* p, unsigned v) {
  *p++ = static_cast<Ch>('0' + (v / 10) % 10);
  *p++ = static_cast<Ch>('0' + v % 10);
  return p;
}

template <class Ch>
Ch* Put4(Ch* p, unsigned v) {
  // Put2 keeps only the last two digits of its argument, so 2024 is written as 20 and then, from
  // 2024 itself, 24. A year above 9999 loses its leading digit.
  p = Put2(p, v / 100);
  return Put2(p, v);
}

template <class Ch>
Ch* PutSep(Ch* p, Ch sep) {
  if (sep != 0) *p++ = sep;
  return p;
}

template <class Ch>
Ch* Date(const UnpackedValue& v, Ch* p, Ch sep) {
  p = Put4(p, v.year);
  p = PutSep(p, sep);
  p = Put2(p, v.month);
  p = PutSep(p, sep);
  return Put2(p, v.day);
}

template <class Ch>
Ch* Time(const UnpackedValue& v, Ch* p, Ch sep) {
  p = Put2(p, v.hour);
  p = PutSep(p, sep);
  p = Put2(p, v.minute);
  p = PutSep(p, sep);
  p = Put2(p, v.second);
  // The separator also decides on the fraction: without one, neither the point nor the
  // milliseconds are written.
  if (sep != 0) {
    *p++ = '.';
    *p++ = static_cast<Ch>('0' + (v.milliseconds / 100) % 10);
    // The hundreds are already out and Put2 drops them, so 7 ms ends as .007 and 123 ms as .123.
    p = Put2(p, v.milliseconds);
  }
  return p;
}

template <class Ch>
Ch* End(Ch* p) {
  *p = 0;
  return p;
}

// Reads fixed-width fields from the front of a text, failing at the first character that does
// not fit (the end of the text included).
class FieldReader {
 public:
  explicit FieldReader(std::wstring_view text) : text_(text) {}

  bool Digits(int count, uint16_t& out) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      // The length is tested before the character is read, so a short text fails without reading
      // past its end.
      if (pos_ >= text_.size() || text_[pos_] < L'0' || text_[pos_] > L'9') return false;
      value = value * 10 + static_cast<unsigned>(text_[pos_++] - L'0');
    }
    // The callers ask for at most four digits, so the value is at most 9999 and fits 16 bits.
    out = static_cast<uint16_t>(value);
    return true;
  }
  // A separator of 0 stands for none.
  bool Char(wchar_t c) {
    if (c == 0) return true;
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  std::wstring_view text_;
  size_t pos_ = 0;
};

struct DateFields {
  uint16_t year, month, day;
};
struct TimeFields {
  uint16_t hour, minute, second, milliseconds;
};

// Whether the fields read must name a day of the calendar and a time of the clock.
enum class Ranges { Checked, AsTheyStand };

bool ReadDate(FieldReader& r, wchar_t sep, DateFields& d, Ranges ranges = Ranges::Checked) {
  return r.Digits(4, d.year) && r.Char(sep) && r.Digits(2, d.month) && r.Char(sep) &&
         r.Digits(2, d.day) && (ranges == Ranges::AsTheyStand || IsValidCalendarDate(d.year, d.month, d.day));
}

// The point and three digits are required even when the separator is 0. Milliseconds need no range
// check, as three digits cannot exceed 999.
bool ReadTime(FieldReader& r, wchar_t sep, TimeFields& t, Ranges ranges = Ranges::Checked) {
  return r.Digits(2, t.hour) && r.Char(sep) && r.Digits(2, t.minute) && r.Char(sep) &&
         r.Digits(2, t.second) && r.Char(L'.') && r.Digits(3, t.milliseconds) &&
         (ranges == Ranges::AsTheyStand || (t.hour < 24 && t.minute < 60 && t.second < 60));
}

bool ReadDateTime(std::wstring_view text, wchar_t date_sep, wchar_t time_sep, Ranges ranges, UnpackedValue& v) {
  FieldReader r(text);
  DateFields d{};
  TimeFields t{};
  // Reading into locals first keeps v whole when the time fails after a good date. The day of the
  // week is not derived from the date and keeps its old value.
  if (!ReadDate(r, date_sep, d, ranges) || !r.Char(L' ') || !ReadTime(r, time_sep, t, ranges)) return false;
  v.year = d.year;
  v.month = d.month;
  v.day = d.day;
  v.hour = t.hour;
  v.minute = t.minute;
  v.second = t.second;
  v.milliseconds = t.milliseconds;
  return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to a Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too, which keeps yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: the formula gives 0 for March, 31 for April and 306 for January.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves the origin to 1970. For 1970-01-01, y is
  // 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool IsValidCalendarDate(int year, int month, int day) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // February has 29 days in 2000, a multiple of 400, but 28 in 1900.
  const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= days;
}

void UnpackedValue::Clear() { *this = UnpackedValue{}; }

void UnpackedValue::SetLocalTime() { SetFromWallTime(GetWallTime100ns(), true); }

void UnpackedValue::SetSystemTime() { SetFromWallTime(GetWallTime100ns(), false); }

void UnpackedValue::SetFromWallTime(int64_t ticks_100ns, bool local) {
  int64_t seconds = ticks_100ns / foundation::kWallTicksPerSecond;
  int64_t rest = ticks_100ns % foundation::kWallTicksPerSecond;
  // Rounds the seconds down for instants before 1970, so that the milliseconds stay in 0..999: -1
  // tick becomes second -1 with 999 ms.
  if (rest < 0) {
    --seconds;
    rest += foundation::kWallTicksPerSecond;
  }
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  // When the conversion fails all fields become 0, so no values of an earlier time are left
  // behind.
  if ((local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)) == nullptr) {
    Clear();
    return;
  }
  // std::tm counts years from 1900 and months from 0.
  year = static_cast<uint16_t>(tm.tm_year + 1900);
  month = static_cast<uint16_t>(tm.tm_mon + 1);
  day_of_week = static_cast<uint16_t>(tm.tm_wday);
  day = static_cast<uint16_t>(tm.tm_mday);
  hour = static_cast<uint16_t>(tm.tm_hour);
  minute = static_cast<uint16_t>(tm.tm_min);
  second = static_cast<uint16_t>(tm.tm_sec);
  milliseconds = static_cast<uint16_t>(rest / 10'000);
}

uint32_t UnpackedValue::GetDateAsInteger() const {
  // Rejecting earlier years also keeps the day count from being negative, which the unsigned
  // result could not hold.
  if (year < 1970) {
    throw std::invalid_argument("UnpackedValue::GetDateAsInteger() : year must not be less 1970");
  }
  if (!IsValidCalendarDate(year, month, day)) {
    throw std::invalid_argument("UnpackedValue::GetDateAsInteger() : invalid date");
  }
  return static_cast<uint32_t>(DaysFromCivil(year, month, day));
}

uint64_t UnpackedValue::GetSecondsSince1970() const {
  // The day count is widened before multiplying, because 32 bits would overflow from day 49711 on.
  // The time fields are added without a range check; 1970-01-02 00:01:05 gives 86400 + 65 = 86465.
  return static_cast<uint64_t>(GetDateAsInteger()) * 86400 + hour * 3600ULL + minute * 60ULL + second;
}

wchar_t* UnpackedValue::WriteDate(wchar_t* buf, wchar_t sep) const { return End(Date(*this, buf, sep)); }
char* UnpackedValue::WriteDateA(char* buf, char sep) const { return End(Date(*this, buf, sep)); }
wchar_t* UnpackedValue::WriteTime(wchar_t* buf, wchar_t sep) const { return End(Time(*this, buf, sep)); }
char* UnpackedValue::WriteTimeA(char* buf, char sep) const { return End(Time(*this, buf, sep)); }

// With both separators set the text takes 10 + 1 + 12 characters, so the buffer needs room for 24
// with the NUL.
wchar_t* UnpackedValue::WriteDateTime(wchar_t* buf, wchar_t date_sep, wchar_t time_sep,
                                      wchar_t join) const {
  wchar_t* p = Date(*this, buf, date_sep);
  *p++ = join;
  return End(Time(*this, p, time_sep));
}

char* UnpackedValue::WriteDateTimeA(char* buf, char date_sep, char time_sep, char join) const {
  char* p = Date(*this, buf, date_sep);
  *p++ = join;
  return End(Time(*this, p, time_sep));
}

// Zero separators also drop the milliseconds, giving for example 20240305-140709; the buffer needs
// 16 characters with the NUL.
wchar_t* UnpackedValue::WriteCompactDateTime(wchar_t* buf) const {
  wchar_t* p = Date(*this, buf, L'\0');
  *p++ = L'-';
  return End(Time(*this, p, L'\0'));
}

bool UnpackedValue::ParseCompactDate(std::wstring_view text) { return ParseDate(text, L'\0'); }

bool UnpackedValue::ParseDate(std::wstring_view text, wchar_t sep) {
  FieldReader r(text);
  DateFields d{};
  if (!ReadDate(r, sep, d)) return false;
  year = d.year;
  month = d.month;
  day = d.day;
  return true;
}

bool UnpackedValue::ParseTime(std::wstring_view text, wchar_t sep) {
  FieldReader r(text);
  TimeFields t{};
  if (!ReadTime(r, sep, t)) return false;
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  milliseconds = t.milliseconds;
  return true;
}

bool UnpackedValue::ParseDateTime(std::wstring_view text, wchar_t date_sep, wchar_t time_sep) {
  return ReadDateTime(text, date_sep, time_sep, Ranges::Checked, *this);
}

// Values that are no real date can enter the fields this way; GetDateAsInteger then throws for
// them, while the writers print them as they are.
bool UnpackedValue::ParseDateTimeForm(std::wstring_view text, wchar_t date_sep, wchar_t time_sep) {
  return ReadDateTime(text, date_sep, time_sep, Ranges::AsTheyStand, *this);
}
