#pragma once
// The file-system layer's interfaces: the process-wide IFS (fs_instance.h hands it out), the
// files it opens and the folder enumerations it begins. No operation throws for a platform
// failure: each returns false, null or all ones and keeps the system error code (2 file not
// found, 3 path not found, 18 no more files, 183 already exists, ...) as the last error of the
// object it ran on. IFS may be used from any thread, and its last error is the calling
// thread's; one IFile or IFileFinder is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/fs/file_description.h"
#include "foundation/fs/file_place.h"
#include "foundation/fs/file_time.h"
#include "foundation/fs/find_data.h"
#include "foundation/fs/fs_attributes.h"

namespace fs {

// Open flags of IFS::OpenFile.
enum OpenFlag : uint32_t {
  kOpenRead = 0x1,         // alone: the file must already exist, whatever the other bits say
  kOpenWrite = 0x2,        // kOpenRead | kOpenWrite: read and write
  kOpenEmpty = 0x4,        // with write: empty an existing file (create it unless kOpenExisting)
  kOpenExisting = 0x8,     // with write: open only an existing file
  kOpenCreateNew = 0x10,   // with write, without kOpenExisting: create, fail (80) when it exists
  kOpenShareWrite = 0x100, // others may write too (no effect here)
  kOpenDenyRead = 0x200,   // others may not read (no effect here)
  kOpenNoFollow = 0x10000, // refuse a symbolic link as the last path component (log files)
  kOpenAppend = 0x20000,   // with write: every write goes to the end of the file (log files)
  // Only a regular file, and never a wait in the open (settings, records, media files). Read
  // alone: a link is followed to a regular file; anything else (FIFO, socket, device, folder, a
  // link to one) fails at once with 1920 (a dangling link with 2). With write: the entry at the
  // path itself is written, never a link's target; a link (dangling too) or a FIFO, socket or
  // device there is deleted, and a new file made in its place when the disposition creates one
  // (otherwise 1920; with kOpenCreateNew the entry exists: 80). A folder there fails with 5.
  kOpenRegularOnly = 0x40000,
};

// The two modes the service uses.
inline constexpr uint32_t kOpenModeReadExisting = kOpenRead;
inline constexpr uint32_t kOpenModeCreateOrEmpty = kOpenWrite | kOpenEmpty;

// Move flags of IFS::MoveFile.
enum MoveFlag : uint32_t {
  kMoveCopyAllowed = 0x1,       // across devices: copy, then delete the source
  kMoveReplaceExisting = 0x2,   // an existing target is replaced
  kMoveWriteThrough = 0x4,      // return once on disk (every move is durable here)
  kMoveDelayUntilReboot = 0x8,  // not supported: fails with 50
};

// Origins of IFile::Seek.
enum SeekOrigin : uint32_t {
  kSeekBegin = 0,
  kSeekCurrent = 1,
  kSeekEnd = 2,
};

// An open file. Deleting it closes it.
class IFile {
 public:
  virtual ~IFile() = default;

  virtual uint32_t GetLastError() const noexcept = 0;
  // Closes the descriptor early (completing a new file's pending folder sync); the object stays
  // usable for GetLastError. False with the code when the system reported an error on closing.
  virtual bool Close() noexcept = 0;
  // Reads up to `count` bytes (fewer only at the end of the file).
  virtual bool Read(void* buffer, uint32_t count, uint32_t& done) noexcept = 0;
  // Reads at `position`; with keepPosition the file position is left as it was, otherwise it
  // ends after the bytes read.
  virtual bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& done,
                      bool keepPosition) noexcept = 0;
  virtual bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept = 0;
  virtual bool WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t& done,
                       bool keepPosition) noexcept = 0;
  // fsync; a file this object created has its folder synced after it.
  virtual bool Flush() noexcept = 0;
  // fdatasync: the data and what is needed to read it back (the size), not the times; costs
  // the disk no journal commit when the size did not change. A created file's folder as Flush.
  virtual bool FlushData() noexcept = 0;
  // Starts writing the file's changed data to the disk and returns without waiting: a hint to
  // the FlushData that follows, which waits for it (and writes what was not started). A group
  // whose writing is all started before any is flushed reaches the disk together, so that their
  // flushes end together too. A failure shows in that FlushData. A file without a disk behind
  // it has nothing to start.
  virtual void StartWriteBack() noexcept {}
  // newPosition is all ones on failure.
  virtual bool Seek(int64_t distance, uint32_t origin, uint64_t& newPosition) noexcept = 0;
  virtual bool Seek(int64_t distance, uint32_t origin) noexcept = 0;
  virtual bool GetPosition(uint64_t& position) noexcept = 0;
  virtual bool GetSize(uint64_t& size) noexcept = 0;
  // The file ends at the current position.
  virtual bool SetEndOfFile() noexcept = 0;
  // Whole-file locks (open-file-description locks: they conflict between any two opens, in this
  // process or another). A shared lock needs read access, an exclusive one write access.
  virtual bool Lock(bool exclusive) noexcept = 0;
  // As Lock, but fails at once with 33 when a conflicting lock is held.
  virtual bool TryLock(bool exclusive) noexcept = 0;
  virtual bool Unlock() noexcept = 0;
  // The time queries leave the last error alone. Raw times are 100 ns ticks since 1601.
  virtual FileTime GetModificationTime() noexcept = 0;
  // 0 when the file is closed or the query fails.
  virtual uint64_t GetModificationTimeRaw() noexcept = 0;
  // The outputs are written only on success.
  virtual bool GetTimes(FileTime& created, FileTime& accessed, FileTime& modified) noexcept = 0;
  virtual bool GetTimesRaw(uint64_t& created, uint64_t& accessed, uint64_t& modified) noexcept = 0;
  // Where the file stands against the path it was opened at, from the status of the open file
  // and of the entry at the path (a link there is not followed). In place when the system cannot
  // tell, and for a file without a path of its own. Leaves the last error alone.
  virtual FilePlace Locate() noexcept { return FilePlace::InPlace; }
};

// A folder enumeration, in name order ("." and ".." first). Deleting it ends it.
class IFileFinder {
 public:
  virtual ~IFileFinder() = default;

  virtual uint32_t GetLastError() const noexcept = 0;
  virtual void Close() noexcept = 0;
  // Steps to the next entry and fills the record. False with 18 at the normal end, with 1113
  // for a name that is not UTF-8 (skipped; the next call goes on after it).
  virtual bool Next(FindDataA& record) noexcept = 0;
  virtual bool Next(FindDataW& record) noexcept = 0;
};

// The layer. UTF-8 forms convert their paths and call the wide forms. A wide path holding a NUL
// fails with 123; a created, renamed or deleted entry has its folder synced before success.
class IFS {
 public:
  virtual ~IFS() = default;

  virtual bool DeleteFile(std::string_view path) noexcept = 0;
  virtual bool DeleteFile(std::wstring_view path) noexcept = 0;
  // Copies contents, permissions and times; the target appears whole (written beside it, synced,
  // renamed into place). With failIfExists an existing target fails the copy with 80. A source
  // that is not a regular file (a FIFO, socket, device, folder, or a link to one) is never read:
  // the copy fails at once with 1920.
  virtual bool CopyFile(std::wstring_view source, std::wstring_view target,
                        bool failIfExists) noexcept = 0;
  virtual bool CopyFile(std::string_view source, std::string_view target,
                        bool failIfExists) noexcept = 0;
  // MoveFlag bits; an existing target without kMoveReplaceExisting fails with 183; across
  // devices without kMoveCopyAllowed (or for a folder) fails with 17.
  virtual bool MoveFile(std::string_view source, std::string_view target,
                        uint32_t flags) noexcept = 0;
  virtual bool MoveFile(std::wstring_view source, std::wstring_view target,
                        uint32_t flags) noexcept = 0;
  // One level; the parent must exist. An existing folder fails with 183.
  virtual bool CreateDirectory(std::string_view path) noexcept = 0;
  virtual bool CreateDirectory(std::wstring_view path) noexcept = 0;
  // The folder must be empty.
  virtual bool RemoveDirectory(std::string_view path) noexcept = 0;
  virtual bool RemoveDirectory(std::wstring_view path) noexcept = 0;
  // Platform attribute values (FileAttribute); only read-only has an effect here.
  virtual bool SetFileAttributes(std::string_view path, uint32_t attributes) noexcept = 0;
  virtual bool SetFileAttributes(std::wstring_view path, uint32_t attributes) noexcept = 0;
  // Platform attribute values, or kInvalidFileAttributes.
  virtual uint32_t GetFileAttributes(std::string_view path) noexcept = 0;
  virtual uint32_t GetFileAttributes(std::wstring_view path) noexcept = 0;
  // The calling thread's last error of this layer.
  virtual uint32_t GetLastError() const noexcept = 0;
  // OpenFlag bits; `attributes` (FsAttribute; only kFsReadOnly has an effect) apply to a file
  // the call creates. Null on failure; access bits 0 give null and leave the last error alone.
  // With the create-or-empty and open-or-create dispositions the file's last error is 183
  // when the file existed and 0 when it was created.
  virtual std::unique_ptr<IFile> OpenFile(std::string_view path, uint32_t flags,
                                          uint32_t attributes) noexcept = 0;
  virtual std::unique_ptr<IFile> OpenFile(std::wstring_view path, uint32_t flags,
                                          uint32_t attributes) noexcept = 0;
  // Begins the enumeration of a folder (a trailing separator or NUL is ignored) and fills the
  // record with its first entry. Null with 2 or 3 when the folder is missing.
  virtual std::unique_ptr<IFileFinder> FindFirst(std::string_view folder,
                                                 FindDataA& record) noexcept = 0;
  virtual std::unique_ptr<IFileFinder> FindFirst(std::wstring_view folder,
                                                 FindDataW& record) noexcept = 0;
};

}  // namespace fs
