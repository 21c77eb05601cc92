#pragma once
// The retention pass of the audio logs: dated folders older than the days kept go, with the
// files in them. Runs on the background worker; reports nothing.

#include <cstdint>
#include <string>

namespace media::impl {

// Removes the folders of `parentFolder` named exactly YYYY-MM-DD whose day lies before
// `today` - `keepDays` (days since 1970-01-01): their files first, then the folder, which stays
// when it holds folders of its own. Nothing when `keepDays` is 0 or exceeds `today`. Failures
// are skipped.
void RemoveExpiredDateFolders(const std::wstring& parentFolder, uint64_t today, uint64_t keepDays);

}  // namespace media::impl
