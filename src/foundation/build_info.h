// What the running binary was built from: its version, build date and source revision,
// filled in by the build (see src/foundation/build_info.cpp.in).
#pragma once

#include <string>

namespace build_info {

// The product version, "major.minor.patch".
const char* Version() noexcept;
// The product version with four parts, missing parts as 0: "1.0.0" gives "1.0.0.0".
std::wstring VersionFourPart();
// The date the build was configured, "YYYY-MM-DD".
const char* BuildDate() noexcept;
// The source revision (40 hexadecimal digits; zeros when the tree was not a git checkout).
const char* SourceRevision() noexcept;
// The platform the binary was built for, such as "Linux x86_64".
const char* Platform() noexcept;
// The time of day the build identity was compiled, "hh:mm:ss".
const char* BuildTime() noexcept;
// The build date as "Mmm dd yyyy", the day padded with a blank: "Jan  5 2025".
std::wstring BuildDateText();
// The program's build banner: "trevanna v1.0.0 Jan  5 2025 14:03:07 Linux x86_64" (target,
// version, build date and time, platform).
std::wstring BuildBanner();

}  // namespace build_info
