#include "foundation/debug_log/log_retention.h"

#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/fs/files/dir.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/time/unpacked_value.h"

namespace {

// A segment name ends in "YYYY-MM-DD HH_MM_SS.mmm.log": the date starts this far from the end.
constexpr size_t kDateFromEnd = 27;

struct ListedFile {
  std::wstring path;
  uint64_t size = 0;
};

// The folder's files, oldest first (ascending path order, letter case ignored).
std::vector<ListedFile> ListLogFiles(const LogRetentionSettings& settings) {
  std::vector<ListedFile> files;
  const auto add = [&files](const auto& listing) {
    for (const auto& [path, description] : listing) files.push_back({path, description.size});
  };
  if (settings.useFilesFilter) {
    fs::Dir::ListFileInfoMatching dir(settings.folder, MakeRetentionPattern(settings.name), fs::Dir::kListFiles);
    add(*dir.GetResult());
  } else {
    fs::Dir::ListFileInfo dir(settings.folder, fs::Dir::kListFiles);
    add(*dir.GetResult());
  }
  return files;
}

// The day number (days since 1970) of the date in a segment name; false when there is none.
bool DayOfSegmentName(const std::wstring& path, uint32_t& day) {
  if (path.size() < kDateFromEnd) return false;
  UnpackedValue value;
  value.Clear();
  if (!value.ParseDate(std::wstring_view(path).substr(path.size() - kDateFromEnd), L'-')) return false;
  if (value.year < 1970) return false;  // no day number; ends the pass quietly
  try {
    day = value.GetDateAsInteger();
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

uint32_t Today(int64_t nowTicks) {
  UnpackedValue value;
  value.SetFromWallTime(nowTicks, true);
  try {
    return value.GetDateAsInteger();
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

}  // namespace

std::wstring MakeRetentionPattern(const std::wstring& name) {
  static const std::wstring kSpecial = L"\\^$.|?*+()[]{}";
  std::wstring pattern = L"^";
  for (const wchar_t c : name) {
    if (kSpecial.find(c) != std::wstring::npos) pattern += L'\\';
    pattern += c;
  }
  pattern += L"(-[0-9]+)+ ([0-9]{2}_)+[0-9]{2}\\.[0-9]{3}\\.log$";
  return pattern;
}

void RunRetentionPass(const LogRetentionSettings& settings, int64_t nowTicks, const std::function<bool()>& stopping,
                      const std::function<bool()>& pause, const std::function<std::wstring()>& openFile) {
  fs::ScopedFSUser user;
  std::vector<ListedFile> files = ListLogFiles(settings);
  uint64_t total = 0;
  for (const ListedFile& file : files) total += file.size;

  // Deletes the oldest listed file unless it is the one being written; false to end the pass.
  auto dropOldest = [&]() {
    const ListedFile oldest = files.front();
    files.erase(files.begin());
    if (oldest.path == openFile()) return true;
    fs::GetFS().DeleteFile(oldest.path);  // a failure is not reported; the file counts as gone
    return pause();
  };

  if (settings.totalBytesLimit != 0) {
    while (!stopping() && files.size() > 1 && total > settings.totalBytesLimit) {
      const uint64_t size = files.front().size;
      const bool goOn = dropOldest();
      total -= size;
      if (!goOn) return;
    }
  }

  if (settings.maxDaysKeepAlive != 0) {
    const uint32_t today = Today(nowTicks);
    if (settings.maxDaysKeepAlive > today) return;  // nothing can be that old
    const uint32_t oldestKept = today - settings.maxDaysKeepAlive;
    while (!stopping() && files.size() > 1) {
      uint32_t day = 0;
      if (!DayOfSegmentName(files.front().path, day) || day >= oldestKept) break;
      if (!dropOldest()) return;
    }
  }
}
