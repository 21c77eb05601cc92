#include "ingest/brain/running_version.h"

#include <array>
#include <string_view>

#include "foundation/build_info.h"
#include "foundation/text/utf8.h"

namespace QorIngest {

namespace {

// "YYYY-MM-DD" as "Mmm dd yyyy" with the day padded with a blank; any other text as it is.
std::wstring FormatBuildDate(std::string_view isoDate) {
  static constexpr std::array<const wchar_t*, 12> kMonths = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                             L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  auto digit = [&isoDate](size_t i) { return isoDate[i] >= '0' && isoDate[i] <= '9'; };
  const bool iso = isoDate.size() == 10 && isoDate[4] == '-' && isoDate[7] == '-' && digit(0) && digit(1) &&
                   digit(2) && digit(3) && digit(5) && digit(6) && digit(8) && digit(9);
  if (!iso) return Utf8ToWide(isoDate);
  const int month = (isoDate[5] - '0') * 10 + (isoDate[6] - '0');
  if (month < 1 || month > 12) return Utf8ToWide(isoDate);
  std::wstring text = kMonths[static_cast<size_t>(month - 1)];
  text += L' ';
  text += isoDate[8] == '0' ? L' ' : static_cast<wchar_t>(isoDate[8]);
  text += static_cast<wchar_t>(isoDate[9]);
  text += L' ';
  text += Utf8ToWide(isoDate.substr(0, 4));
  return text;
}

}  // namespace

RunningVersion MakeRunningVersion() {
  return RunningVersion{L"v" + Utf8ToWide(build_info::Version()), FormatBuildDate(build_info::BuildDate()),
                        Utf8ToWide(build_info::SourceRevision())};
}

std::wstring BuildDateTimeText() {
  // The date comes from the build's identity; the time is when this unit was compiled.
  return L" " + FormatBuildDate(build_info::BuildDate()) + L" " + Utf8ToWide(__TIME__);
}

std::wstring BuildBanner() {
  return std::wstring(kBuildTargetName) + L" " + MakeRunningVersion().BuildVersion + BuildDateTimeText() + L" " +
         Utf8ToWide(build_info::Platform());
}

}  // namespace QorIngest
