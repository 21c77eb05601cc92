#pragma once
// How IFS::OpenFile opens a system path by its flags: which entries it opens, creates or empties,
// and whether the call made the file (a created file has its folder synced after it).

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace fs {

enum class Disposition { kOpenExisting, kTruncateExisting, kCreateNew, kCreateAlways, kOpenAlways };

// The disposition that OpenFlag bits ask for.
Disposition ToDisposition(uint32_t flags) noexcept;

// True for the dispositions that create the file when it is absent.
constexpr bool Creates(Disposition disposition) noexcept {
  return disposition == Disposition::kCreateNew || disposition == Disposition::kCreateAlways ||
         disposition == Disposition::kOpenAlways;
}

// open(2), again after an interruption; the descriptor, or -1 with errno.
int OpenRetrying(const char* path, int flags, mode_t mode) noexcept;

// Opens by the disposition; `created` tells whether this call made the file. The descriptor, or
// -1 with errno.
int OpenByDisposition(const std::string& path, int baseFlags, mode_t mode, Disposition disposition,
                      bool& created) noexcept;

}  // namespace fs
