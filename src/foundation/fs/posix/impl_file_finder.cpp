/*
 * Lists a folder in two stages: ReadEntries takes a sorted snapshot of the names, and Step walks
 * it, describing one entry per call relative to the open folder descriptor. Both forms of Next go
 * through Step. Entries created after the snapshot do not show up, while sizes and times are as
 * fresh as the call that returns them.
 */
#include "foundation/fs/posix/impl_file_finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>

#include "foundation/fs/posix/entry_info.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace fs {
namespace {

int DotRank(const std::string& name) noexcept {
  if (name == ".") return 0;
  if (name == "..") return 1;
  return 2;
}

// The rank is needed because bytes alone would put a name such as "!a" before ".", '!' being 0x21
// and '.' 0x2E.
bool EntryBefore(const implFileFinder::Entry& a, const implFileFinder::Entry& b) noexcept {
  const int rankA = DotRank(a.name);
  const int rankB = DotRank(b.name);
  if (rankA != rankB) return rankA < rankB;
  return a.name < b.name;
}

}  // namespace

int implFileFinder::ReadEntries(int dirfd, std::vector<Entry>& entries) noexcept {
  // The directory stream takes its own descriptor, so that dirfd stays open for describing.
  const int streamFd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (streamFd < 0) return errno;
  DIR* stream = ::fdopendir(streamFd);
  if (stream == nullptr) {
    const int err = errno;
    ::close(streamFd);
    return err;
  }
  int err = 0;
  try {
    for (;;) {
      // readdir returns null both at the end and on an error; only an errno cleared beforehand
      // tells the two apart.
      errno = 0;
      const struct dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        err = errno;
        break;
      }
      // File systems may report DT_UNKNOWN, which leaves isFolder false even for a folder.
      entries.push_back(Entry{entry->d_name, entry->d_type == DT_DIR});
    }
    std::sort(entries.begin(), entries.end(), EntryBefore);
  } catch (...) {
    // The exception stops here so that the stream, and with it the duplicated descriptor, is still
    // closed below.
    err = ENOMEM;
  }
  ::closedir(stream);
  return err;
}

implFileFinder::implFileFinder(implFS* owner, int dirfd, std::vector<Entry> entries) noexcept
    : OsFileHandle(owner, dirfd), _entries(std::move(entries)) {}

void implFileFinder::Close() noexcept {
  CloseHandle();
  Succeed();
}

bool implFileFinder::Step(FindDataW& record, bool skipUntranslatable) noexcept {
  if (_handle < 0) return Fail(platform::kErrorInvalidHandle);
  try {
    // The index advances before the entry is examined, so after a failed step the next call goes
    // on with the following entry.
    while (_next < _entries.size()) {
      const Entry& entry = _entries[_next++];
      const std::wstring name = Utf8ToWide(entry.name);
      if (WideToUtf8(name) != entry.name) {
        // A name that is not UTF-8 cannot be named again through wide text.
        if (skipUntranslatable) continue;
        return Fail(platform::kErrorNoUnicodeTranslation);
      }
      EntryInfo info;
      const int err = DescribeEntry(_handle, entry.name.c_str(), info);
      if (err == ENOENT) continue;
      // An entry that exists but cannot be described is still listed, with zero size and times and
      // the kind taken from the listing.
      if (err != 0) {
        info = EntryInfo();
        info.platformAttributes = entry.isFolder ? kFileAttributeDirectory : kFileAttributeNormal;
      }
      record.description = ToFileDescription(info);
      // Longer names are cut, and the terminator goes at index length, so the record needs room
      // for kFindNameMaxChars + 1 characters.
      const size_t length = std::min<size_t>(name.size(), kFindNameMaxChars);
      std::wmemcpy(record.name, name.data(), length);
      record.name[length] = L'\0';
      return Succeed();
    }
  } catch (...) {
    return Fail(platform::kErrorOutOfMemory);
  }
  return Fail(platform::kErrorNoMoreFiles);
}

bool implFileFinder::Next(FindDataW& record) noexcept { return Step(record, false); }

bool implFileFinder::Next(FindDataA& record) noexcept {
  FindDataW wide{};
  if (!Step(wide, false)) return false;
  FillFindDataA(wide, record);
  return true;
}

}  // namespace fs
