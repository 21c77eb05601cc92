// What the running binary was built from: its version, build date and source revision,
// filled in by the build (see src/foundation/build_info.cpp.in).
#pragma once

namespace build_info {

// The product version, "major.minor.patch".
const char* Version() noexcept;
// The date the build was configured, "YYYY-MM-DD".
const char* BuildDate() noexcept;
// The source revision (40 hexadecimal digits; zeros when the tree was not a git checkout).
const char* SourceRevision() noexcept;
// The platform the binary was built for, such as "Linux x86_64".
const char* Platform() noexcept;

}  // namespace build_info
