/*
 * Carries out file-system operations given UTF-8 or wide paths. The UTF-8 forms convert and call
 * the wide ones, which get a native path from Native, make the system calls and leave the outcome
 * in a thread-local last error. Operations that add or remove a name sync its parent folder before
 * reporting success. Open files and finders are kept in a mutex-guarded table of slots, through
 * which the destructor closes those still open. OpenFile and FindFirst own a new descriptor until
 * the object built around it takes it over.
 */
#include "foundation/fs/posix/impl_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "foundation/fs/posix/durability.h"
#include "foundation/fs/posix/entry_info.h"
#include "foundation/fs/posix/file_copy.h"
#include "foundation/fs/posix/impl_file.h"
#include "foundation/fs/posix/impl_file_finder.h"
#include "foundation/fs/posix/native_path.h"
#include "foundation/fs/posix/open_disposition.h"
#include "foundation/fs/posix/regular_open.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace fs {
namespace {

// Each thread reads the error of its own last call (there is one instance per process).
thread_local uint32_t t_lastError = 0;

// This may throw, unlike the functions around it; MoveFile calls it inside its try block.
bool SameFolder(const std::string& a, const std::string& b) {
  return NativeParentFolder(a) == NativeParentFolder(b);
}

// A UTF-8 form: its conversions may run out of memory, the wide form it calls never throws.
template <class Result, class Call>
Result Utf8Form(Result failed, Call call) noexcept {
  try {
    return call();
  } catch (...) {
    t_lastError = platform::kErrorOutOfMemory;
    // Returning the by-value parameter moves it, which lets move-only results such as unique_ptr
    // pass through here.
    return failed;
  }
}

}  // namespace

implFS::~implFS() {
  std::lock_guard<std::mutex> lock(_mutex);
  // Objects can outlive this instance, so each is closed and cut off from its owner and slot. The
  // mutex is held meanwhile and is not recursive: CloseHandle must not call Enter or Leave.
  for (OsFileHandle* object : _table) {
    if (object == nullptr) continue;
    object->CloseHandle();
    object->_owner = nullptr;
    object->_index = kNoTableIndex;
  }
  _table.clear();
  _occupied = 0;
  _hint = 0;
}

// Puts the object into a free slot, or into a new one when the table is full, and returns the
// index. kNoTableIndex means the table could not grow and the object is not registered.
uint64_t implFS::Enter(OsFileHandle* object) noexcept {
  std::lock_guard<std::mutex> lock(_mutex);
  const uint64_t length = _table.size();
  // The hint may lie past the end, as with an empty table or after a failed growth; the search
  // then starts at slot 0.
  if (_hint >= length) _hint = 0;
  bool found = false;
  if (_occupied < length) {
    if (_table[_hint] == nullptr) {
      found = true;
    } else {
      // The search wraps round once from the hint. With 4 slots, hint 2 and only slot 1 free, it
      // looks at 2, 3, 0 and then 1.
      for (uint64_t i = (_hint + 1) % length; i != _hint; i = (i + 1) % length) {
        if (_table[i] == nullptr) {
          _hint = i;
          found = true;
          break;
        }
      }
    }
  }
  if (found) {
    _table[_hint] = object;
  } else {
    // Set before push_back, which may throw, so that a failure leaves no hint to a slot that was
    // not filled.
    _hint = kNoTableIndex;
    try {
      _table.push_back(object);
    } catch (...) {
      return kNoTableIndex;
    }
    _hint = _table.size() - 1;
  }
  ++_occupied;
  return _hint;
}

void implFS::Leave(OsFileHandle* object) noexcept {
  std::lock_guard<std::mutex> lock(_mutex);
  const uint64_t index = object->_index;
  const uint64_t length = _table.size();
  // An object that holds no slot ends here, so leaving twice does not lower the count twice.
  if (index >= length) return;
  // The slot is emptied, not erased, because erasing would shift the indices the other objects
  // hold.
  _table[index] = nullptr;
  --_occupied;
  object->_index = kNoTableIndex;
  // Keep a hint that already points at a free slot not far before the freed one.
  const bool keepHint = index == _hint ||
                        (_hint < length && _table[_hint] == nullptr &&
                         (index + length - _hint) % length <= length / 2);
  // With 10 slots and a free hint at 8, freeing slot 1 gives a distance of (1 + 10 - 8) % 10 = 3,
  // at most 5, so 8 stays. Freeing slot 5 gives 7, and the hint moves to 5.
  if (!keepHint) _hint = index;
}

uint32_t implFS::GetOpenObjectCount() const noexcept {
  std::lock_guard<std::mutex> lock(_mutex);
  return _occupied;
}

uint32_t implFS::GetLastError() const noexcept { return t_lastError; }

bool implFS::Succeed() noexcept {
  t_lastError = platform::kErrorSuccess;
  return true;
}

bool implFS::Fail(uint32_t code) noexcept {
  t_lastError = code;
  return false;
}

// The path takes part in choosing the error code, so callers must pass the one the failure
// concerns.
bool implFS::FailErrno(int err, const std::string& path) noexcept {
  return Fail(PathError(err, path));
}

bool implFS::Native(std::wstring_view path, std::string& native) noexcept {
  try {
    uint32_t error;
    // ToNativePath is relied on to set error whenever it returns false; it is not read otherwise.
    if (!ToNativePath(path, native, error)) return Fail(error);
    return true;
  } catch (...) {
    return Fail(platform::kErrorOutOfMemory);
  }
}

bool implFS::DeleteFile(std::string_view path) noexcept {
  // The temporary wide string lives until the call has returned, so the view stays valid
  // throughout. The explicit view type selects the wide overload.
  return Utf8Form(false, [&] { return DeleteFile(std::wstring_view(Utf8ToWide(path))); });
}

bool implFS::CopyFile(std::string_view source, std::string_view target,
                      bool failIfExists) noexcept {
  return Utf8Form(false, [&] {
    return CopyFile(std::wstring_view(Utf8ToWide(source)), std::wstring_view(Utf8ToWide(target)),
                    failIfExists);
  });
}

bool implFS::MoveFile(std::string_view source, std::string_view target, uint32_t flags) noexcept {
  return Utf8Form(false, [&] {
    return MoveFile(std::wstring_view(Utf8ToWide(source)), std::wstring_view(Utf8ToWide(target)),
                    flags);
  });
}

bool implFS::CreateDirectory(std::string_view path) noexcept {
  return Utf8Form(false, [&] { return CreateDirectory(std::wstring_view(Utf8ToWide(path))); });
}

bool implFS::RemoveDirectory(std::string_view path) noexcept {
  return Utf8Form(false, [&] { return RemoveDirectory(std::wstring_view(Utf8ToWide(path))); });
}

bool implFS::SetFileAttributes(std::string_view path, uint32_t attributes) noexcept {
  return Utf8Form(false, [&] {
    return SetFileAttributes(std::wstring_view(Utf8ToWide(path)), attributes);
  });
}

uint32_t implFS::GetFileAttributes(std::string_view path) noexcept {
  return Utf8Form(kInvalidFileAttributes,
                  [&] { return GetFileAttributes(std::wstring_view(Utf8ToWide(path))); });
}

std::unique_ptr<IFile> implFS::OpenFile(std::string_view path, uint32_t flags,
                                        uint32_t attributes) noexcept {
  return Utf8Form(std::unique_ptr<IFile>(), [&] {
    return OpenFile(std::wstring_view(Utf8ToWide(path)), flags, attributes);
  });
}

std::unique_ptr<IFileFinder> implFS::FindFirst(std::string_view folder,
                                               FindDataA& record) noexcept {
  return Utf8Form(std::unique_ptr<IFileFinder>(), [&] {
    FindDataW wide{};
    std::unique_ptr<IFileFinder> finder = FindFirst(std::wstring_view(Utf8ToWide(folder)), wide);
    // The caller's record is filled only when a finder is returned.
    if (finder) FillFindDataA(wide, record);
    return finder;
  });
}

bool implFS::DeleteFile(std::wstring_view path) noexcept {
  Succeed();
  std::string native;
  if (!Native(path, native)) return false;
  if (::unlink(native.c_str()) != 0) return FailErrno(errno, native);
  // The name is already gone at this point, so a failure from here on means that its removal may
  // not be on disk yet.
  const int err = SyncParentFolder(native);
  return err == 0 ? Succeed() : FailErrno(err, native);
}

bool implFS::CopyFile(std::wstring_view source, std::wstring_view target,
                      bool failIfExists) noexcept {
  Succeed();
  std::string nativeSource, nativeTarget;
  if (!Native(source, nativeSource) || !Native(target, nativeTarget)) return false;
  // The flag is inverted: CopyFileDurably asks whether it may replace, the caller whether it must
  // not.
  const CopyResult result = CopyFileDurably(nativeSource, nativeTarget, !failIfExists);
  if (result.notRegular) return Fail(platform::kErrorNotRegularFile);
  if (result.err != 0) return FailErrno(result.err, result.atSource ? nativeSource : nativeTarget);
  return Succeed();
}

bool implFS::MoveFile(std::wstring_view source, std::wstring_view target,
                      uint32_t flags) noexcept {
  Succeed();
  // Refused before any path is touched, whatever the other flags say.
  if (flags & kMoveDelayUntilReboot) return Fail(platform::kErrorNotSupported);
  std::string nativeSource, nativeTarget;
  if (!Native(source, nativeSource) || !Native(target, nativeTarget)) return false;
  const bool replace = (flags & kMoveReplaceExisting) != 0;
  try {
    int err = RenameEntry(nativeSource, nativeTarget, replace);
    // A rename cannot cross file systems. The copy that takes its place needs the caller's
    // permission and a regular file; lstat keeps a symbolic link from being replaced by a copy of
    // what it leads to.
    if (err == EXDEV) {
      struct stat st;
      if (!(flags & kMoveCopyAllowed) || ::lstat(nativeSource.c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode)) {
        return Fail(platform::kErrorNotSameDevice);
      }
      // The copy is whole and on disk before the source goes.
      const CopyResult copy = CopyFileDurably(nativeSource, nativeTarget, replace);
      if (copy.notRegular) return Fail(platform::kErrorNotRegularFile);
      if (copy.err == EEXIST) return Fail(platform::kErrorAlreadyExists);
      if (copy.err != 0) return FailErrno(copy.err, copy.atSource ? nativeSource : nativeTarget);
      if (::unlink(nativeSource.c_str()) != 0) return FailErrno(errno, nativeSource);
      // CopyFileDurably has already synced the target's folder, so only the source's remains.
      err = SyncParentFolder(nativeSource);
      return err == 0 ? Succeed() : FailErrno(err, nativeSource);
    }
    if (err == EEXIST) return Fail(platform::kErrorAlreadyExists);
    if (err != 0) {
      // ENOENT can mean a missing source or a missing target folder. When moving /a/x to /b/y
      // without a folder /b, the source is found and the error is reported for the target. An
      // access failure other than ENOENT also counts as the source being there.
      const bool sourceThere = ::access(nativeSource.c_str(), F_OK) == 0 || errno != ENOENT;
      return FailErrno(err, err == ENOENT && sourceThere ? nativeTarget : nativeSource);
    }
    // The new name is synced before the removal of the old one. Within one folder a single sync
    // covers both.
    err = SyncParentFolder(nativeTarget);
    if (err == 0 && !SameFolder(nativeSource, nativeTarget)) err = SyncParentFolder(nativeSource);
    return err == 0 ? Succeed() : FailErrno(err, nativeTarget);
  } catch (...) {
    return Fail(platform::kErrorOutOfMemory);
  }
}

bool implFS::CreateDirectory(std::wstring_view path) noexcept {
  Succeed();
  std::string native;
  if (!Native(path, native)) return false;
  // The process's umask still takes bits away: with 022 the folder gets 0755.
  if (::mkdir(native.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Fail(platform::kErrorAlreadyExists);
    return FailErrno(errno, native);
  }
  const int err = SyncParentFolder(native);
  return err == 0 ? Succeed() : FailErrno(err, native);
}

bool implFS::RemoveDirectory(std::wstring_view path) noexcept {
  Succeed();
  std::string native;
  if (!Native(path, native)) return false;
  if (::rmdir(native.c_str()) != 0) return FailErrno(errno, native);
  const int err = SyncParentFolder(native);
  return err == 0 ? Succeed() : FailErrno(err, native);
}

bool implFS::SetFileAttributes(std::wstring_view path, uint32_t attributes) noexcept {
  Succeed();
  std::string native;
  if (!Native(path, native)) return false;
  struct stat st;
  // stat and chmod both follow symbolic links, so the mode read and the mode changed belong to the
  // same file.
  if (::stat(native.c_str(), &st) != 0) return FailErrno(errno, native);
  // Only read-only has a meaning here: it takes away every write permission, and clearing it
  // gives the owner write permission back.
  mode_t mode = st.st_mode & 07777;
  // Setting read-only turns 0664 into 0444, and clearing it then gives 0644: the group's write
  // permission does not come back. A mode with any write bit is left alone when clearing.
  if (attributes & kFileAttributeReadOnly) {
    mode &= ~static_cast<mode_t>(0222);
  } else if ((mode & 0222) == 0) {
    mode |= S_IWUSR;
  }
  // With nothing to change, chmod is skipped, so a caller who does not own the file still
  // succeeds.
  if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) {
    return FailErrno(errno, native);
  }
  return Succeed();
}

uint32_t implFS::GetFileAttributes(std::wstring_view path) noexcept {
  Succeed();
  std::string native;
  if (!Native(path, native)) return kInvalidFileAttributes;
  EntryInfo info;
  const int err = DescribeEntry(AT_FDCWD, native.c_str(), info);
  // kInvalidFileAttributes is the only sign of failure in the result; the reason is in the last
  // error.
  if (err != 0) {
    FailErrno(err, native);
    return kInvalidFileAttributes;
  }
  return info.platformAttributes;
}

std::unique_ptr<IFile> implFS::OpenFile(std::wstring_view path, uint32_t flags,
                                        uint32_t attributes) noexcept {
  const uint32_t access = flags & (kOpenRead | kOpenWrite);
  // Without read or write access requested, this returns before Succeed, so the last error keeps
  // its earlier value.
  if (access == 0) return nullptr;
  Succeed();
  std::string native;
  if (!Native(path, native)) return nullptr;

  int baseFlags = O_CLOEXEC;
  if (flags & kOpenNoFollow) baseFlags |= O_NOFOLLOW;
  if ((flags & kOpenAppend) && (flags & kOpenWrite)) baseFlags |= O_APPEND;
  if (access == kOpenRead) {
    baseFlags |= O_RDONLY;
  } else {
    baseFlags |= access == kOpenWrite ? O_WRONLY : O_RDWR;
  }
  // The mode matters only for a file this call creates, and the umask still applies. Even with
  // 0444 the descriptor that created the file can write to it.
  const mode_t mode = (attributes & kFsReadOnly) ? 0444 : 0666;
  const Disposition disposition = ToDisposition(flags);
  bool created = false;
  bool notRegular = false;
  int fd;
  if (!(flags & kOpenRegularOnly)) {
    fd = OpenByDisposition(native, baseFlags, mode, disposition, created);
  } else if (access == kOpenRead) {
    fd = OpenRegularForReading(native, baseFlags, notRegular);
  } else {
    fd = OpenRegularForWriting(native, baseFlags, mode, disposition, created, notRegular);
  }
  if (fd < 0) {
    // Tested before errno is used, because this refusal has an error code of its own.
    if (notRegular) {
      Fail(platform::kErrorNotRegularFile);
    } else {
      FailErrno(errno, native);
    }
    return nullptr;
  }
  struct stat st;
  // A read-only open of a folder succeeds on POSIX, so folders have to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail(platform::kErrorAccessDenied);
    return nullptr;
  }
  std::unique_ptr<implFile> file;
  try {
    // The constructor is noexcept, so only the allocation can throw, and then no object holds the
    // descriptor yet. Once this line succeeds the object owns it, and closing it here as well
    // would be a double close.
    file = std::make_unique<implFile>(this, fd, std::move(native), created);
  } catch (...) {
    ::close(fd);
    Fail(platform::kErrorOutOfMemory);
    return nullptr;
  }
  if (!file->IsValid()) {
    file.reset();  // closes the descriptor
    Fail(platform::kErrorOutOfMemory);
    return nullptr;
  }
  // For these two dispositions a file that was already there is reported through the file's own
  // last error although the open succeeded. Success shows in the returned pointer, not in that
  // code.
  const bool reportsExistence =
      disposition == Disposition::kCreateAlways || disposition == Disposition::kOpenAlways;
  file->SetLastError(reportsExistence && !created ? platform::kErrorAlreadyExists
                                                  : platform::kErrorSuccess);
  return file;
}

std::unique_ptr<IFileFinder> implFS::FindFirst(std::wstring_view folder,
                                               FindDataW& record) noexcept {
  Succeed();
  // Drops one terminator that the caller counted as part of the text.
  if (!folder.empty() && folder.back() == L'\0') folder.remove_suffix(1);
  std::string native;
  if (!Native(folder, native)) return nullptr;
  try {
    // An empty folder text names the root, as the search text "/*.*" would.
    if (native.empty()) native.push_back('/');
  } catch (...) {
    Fail(platform::kErrorOutOfMemory);
    return nullptr;
  }
  // O_DIRECTORY makes the open fail for anything but a folder.
  const int dirfd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    FailErrno(errno, native);
    return nullptr;
  }
  std::vector<implFileFinder::Entry> entries;
  // ReadEntries closes only its own duplicate, so dirfd is still to be closed here when it fails.
  const int err = implFileFinder::ReadEntries(dirfd, entries);
  if (err != 0) {
    ::close(dirfd);
    FailErrno(err, native);
    return nullptr;
  }
  std::unique_ptr<implFileFinder> finder;
  try {
    finder = std::make_unique<implFileFinder>(this, dirfd, std::move(entries));
  } catch (...) {
    ::close(dirfd);
    Fail(platform::kErrorOutOfMemory);
    return nullptr;
  }
  if (!finder->IsValid()) {
    // The finder owns the descriptor by now, so it is destroyed instead of closing dirfd directly.
    finder.reset();
    Fail(platform::kErrorOutOfMemory);
    return nullptr;
  }
  // The first record passes over names that wide text cannot carry, whereas a later Next stops at
  // such a name with an error.
  if (!finder->Step(record, true)) {
    // Nothing to enumerate: the folder went away while it was read.
    Fail(platform::kErrorFileNotFound);
    return nullptr;
  }
  return finder;
}

}  // namespace fs
