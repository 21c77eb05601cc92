#pragma once
// Uses of the media library. The first use builds the library's process-wide objects (name
// tables and the like), the last one tears them down; a later use builds them again. Any thread
// may take or give back a use; taking one while another thread starts the library waits until
// start-up has finished. A unit of another subsystem that needs the library during static
// initialisation or exit holds one for the process' life:
//   static const media::impl::LibraryInitTerm s_mediaLibraryUse;

#include <cstdint>

namespace media::impl {

void AcquireLibrary();
void ReleaseLibrary();

// Empty base (or member) whose lifetime is one use of the library. A copy is a user of its own.
class LibraryInitTerm {
 public:
  LibraryInitTerm() { AcquireLibrary(); }
  LibraryInitTerm(const LibraryInitTerm&) : LibraryInitTerm() {}
  LibraryInitTerm& operator=(const LibraryInitTerm&) noexcept { return *this; }
  ~LibraryInitTerm() { ReleaseLibrary(); }
};

// Diagnostics (log lines, tests): whether the library's objects exist, the number of uses, and
// how often start-up and tear-down have run in this process.
bool IsLibraryStarted() noexcept;
int32_t GetLibraryUserCount() noexcept;
uint64_t GetLibraryStartUpCount() noexcept;
uint64_t GetLibraryTearDownCount() noexcept;

}  // namespace media::impl
