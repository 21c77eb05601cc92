#pragma once
// The identity of the running build: the version texts that the ingest stamps into its stored
// configuration (the one-line banner is build_info::BuildBanner).

#include <string>

namespace QorIngest {

// The program's build target name.
inline constexpr const wchar_t* kBuildTargetName = L"trevanna";

struct RunningVersion {
  std::wstring BuildVersion;    // "v" and the product version, e.g. "v1.0.0"
  std::wstring BuildDate;       // month name, day padded with a blank to two characters, year: "Jan  5 2025"
  std::wstring SourceRevision;  // the source revision the build was made from
};

RunningVersion MakeRunningVersion();

// The build date and time, each part with its leading blank: " Jan  5 2025 14:03:07".
std::wstring BuildDateTimeText();

}  // namespace QorIngest
