/*
 * Judges each folder by the day in its name, not by file times, and deletes those before a cutoff.
 */
#include "media/loggers/audio_log_retention.h"

#include "foundation/fs/files/dir.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/paths.h"
#include "media/loggers/audio_log_names.h"

namespace media::impl {

void RemoveExpiredDateFolders(const std::wstring& parentFolder, uint64_t today, uint64_t keepDays) {
  // The subtraction below is unsigned: a larger keepDays would wrap to a huge cutoff and expire
  // every dated folder.
  if (keepDays == 0 || keepDays > today) return;
  const uint64_t cutoff = today - keepDays;
  fs::ScopedFSUser fsUser;
  fs::IFS& layer = fs::GetFS();
  const fs::Dir::ListNames folders(parentFolder, L"*", fs::Dir::kListFolders);
  for (const std::wstring& folder : *folders.GetResult()) {
    const int64_t day = ParseDateFolderName(GetFileNamePart(folder));
    // With today 20000 and keepDays 7 the cutoff is 19993: day 19992 goes, 19993 stays.
    if (day < 0 || static_cast<uint64_t>(day) >= cutoff) continue;
    const fs::Dir::ListNames files(folder, L"*", fs::Dir::kListFiles);
    for (const std::wstring& file : *files.GetResult()) layer.DeleteFile(file);
    layer.RemoveDirectory(folder);
  }
}

}  // namespace media::impl
