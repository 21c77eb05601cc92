/*
 * Passes file-system and file calls on to another layer or file, while letting a call fail with a
 * code of its own choosing. Most UTF-8 forms convert their paths and call the wide form of the
 * same object, so both take one route. A last error comes from one of two places: a code left by
 * Fail, or else the target. Forwarded calls clear the left code first, so that the answer fits the
 * latest call. Files keep that code in the object, layers keep it per thread.
 */
#include "foundation/fs/forwarding_fs.h"

#include <string>
#include <utility>

#include "foundation/text/utf8.h"

namespace fs {
namespace {

// The code of the calling thread's last failed override, and the layer it belongs to.
struct InjectedError {
  // Names the owner, since the layers on a thread share one slot; null means that no code is left.
  const ForwardingFS* layer = nullptr;
  uint32_t code = 0;
};
// Per thread, so that a failure on one thread does not change what another reads as its last
// error.
thread_local InjectedError t_injected;

// A UTF-8 form: converts its paths and calls the wide form; out of memory fails it.
template <typename Result, typename Call>
Result Widened(Result failed, Call call) noexcept {
  // The public forms are noexcept, so an exception that left the conversion would end the process;
  // it becomes the caller's failure value instead.
  try {
    return call();
  } catch (...) {
    return failed;
  }
}

std::wstring Wide(std::string_view text) { return Utf8ToWide(text); }

}  // namespace

// ForwardingFile

template <typename Call>
auto ForwardingFile::Forward(Call call) noexcept {
  // Cleared before the call, or an old code would hide the target's: after Fail(5), a later
  // failing Read would still report 5.
  _injected = 0;
  return call(*_target);
}

// Returns false so that a failing method can end with "return Fail(code)". The code must not be 0,
// which GetLastError takes as "none left".
bool ForwardingFile::Fail(uint32_t code) noexcept {
  _injected = code;
  return false;
}

uint32_t ForwardingFile::GetLastError() const noexcept {
  return _injected != 0 ? _injected : _target->GetLastError();
}

bool ForwardingFile::Close() noexcept {
  return Forward([](IFile& file) { return file.Close(); });
}

// The buffer and `done` go straight to the target, so a short read is reported just as the target
// reports it.
bool ForwardingFile::Read(void* buffer, uint32_t count, uint32_t& done) noexcept {
  return Forward([&](IFile& file) { return file.Read(buffer, count, done); });
}

bool ForwardingFile::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& done,
                            bool keepPosition) noexcept {
  return Forward([&](IFile& file) { return file.ReadAt(position, buffer, count, done, keepPosition); });
}

bool ForwardingFile::Write(const void* buffer, uint32_t count, uint32_t& done) noexcept {
  return Forward([&](IFile& file) { return file.Write(buffer, count, done); });
}

bool ForwardingFile::WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t& done,
                             bool keepPosition) noexcept {
  return Forward([&](IFile& file) { return file.WriteAt(position, buffer, count, done, keepPosition); });
}

bool ForwardingFile::Flush() noexcept {
  return Forward([](IFile& file) { return file.Flush(); });
}

// Forwarded as its own call and not through Flush, so the target keeps the difference between the
// two.
bool ForwardingFile::FlushData() noexcept {
  return Forward([](IFile& file) { return file.FlushData(); });
}

// Bypasses Forward, so a code left by Fail survives this call.
void ForwardingFile::StartWriteBack() noexcept { _target->StartWriteBack(); }

bool ForwardingFile::Seek(int64_t distance, uint32_t origin, uint64_t& newPosition) noexcept {
  return Forward([&](IFile& file) { return file.Seek(distance, origin, newPosition); });
}

// Uses the target's own two-argument form, not the one above that reports the new position.
bool ForwardingFile::Seek(int64_t distance, uint32_t origin) noexcept {
  return Forward([&](IFile& file) { return file.Seek(distance, origin); });
}

bool ForwardingFile::GetPosition(uint64_t& position) noexcept {
  return Forward([&](IFile& file) { return file.GetPosition(position); });
}

bool ForwardingFile::GetSize(uint64_t& size) noexcept {
  return Forward([&](IFile& file) { return file.GetSize(size); });
}

bool ForwardingFile::SetEndOfFile() noexcept {
  return Forward([](IFile& file) { return file.SetEndOfFile(); });
}

bool ForwardingFile::Lock(bool exclusive) noexcept {
  return Forward([&](IFile& file) { return file.Lock(exclusive); });
}

bool ForwardingFile::TryLock(bool exclusive) noexcept {
  return Forward([&](IFile& file) { return file.TryLock(exclusive); });
}

bool ForwardingFile::Unlock() noexcept {
  return Forward([](IFile& file) { return file.Unlock(); });
}

// The time queries and Locate leave the last error alone, as the layer's own do.
FileTime ForwardingFile::GetModificationTime() noexcept { return _target->GetModificationTime(); }

uint64_t ForwardingFile::GetModificationTimeRaw() noexcept { return _target->GetModificationTimeRaw(); }

bool ForwardingFile::GetTimes(FileTime& created, FileTime& accessed, FileTime& modified) noexcept {
  return _target->GetTimes(created, accessed, modified);
}

bool ForwardingFile::GetTimesRaw(uint64_t& created, uint64_t& accessed, uint64_t& modified) noexcept {
  return _target->GetTimesRaw(created, accessed, modified);
}

FilePlace ForwardingFile::Locate() noexcept { return _target->Locate(); }

// ForwardingFS

template <typename Call>
auto ForwardingFS::Forward(Call call) noexcept {
  // Must come before the call, not after it: a target that is itself such a layer may leave its
  // own code in this slot during the call, and clearing afterwards would lose it.
  t_injected = InjectedError{};
  return call(_target);
}

bool ForwardingFS::Fail(uint32_t code) noexcept {
  t_injected = InjectedError{this, code};
  return false;
}

// Fail for methods that return a file: leaves the code and gives a null pointer.
std::unique_ptr<IFile> ForwardingFS::FailOpen(uint32_t code) noexcept {
  Fail(code);
  return nullptr;
}

// With stacked layers the slot may name an inner one; the question then passes down through
// _target until it reaches the layer that owns the code.
uint32_t ForwardingFS::GetLastError() const noexcept {
  return t_injected.layer == this ? t_injected.code : _target.GetLastError();
}

bool ForwardingFS::DeleteFile(std::string_view path) noexcept {
  // The temporary wide string lives until the end of the full expression, so the view stays valid
  // for the whole call. The other UTF-8 forms rely on the same.
  return Widened(false, [&] { return DeleteFile(std::wstring_view(Wide(path))); });
}

bool ForwardingFS::DeleteFile(std::wstring_view path) noexcept {
  return Forward([&](IFS& layer) { return layer.DeleteFile(path); });
}

bool ForwardingFS::CopyFile(std::wstring_view source, std::wstring_view target, bool failIfExists) noexcept {
  return Forward([&](IFS& layer) { return layer.CopyFile(source, target, failIfExists); });
}

bool ForwardingFS::CopyFile(std::string_view source, std::string_view target, bool failIfExists) noexcept {
  // Both paths are converted before the copy starts, so a failed conversion leaves the files
  // untouched.
  return Widened(false, [&] {
    return CopyFile(std::wstring_view(Wide(source)), std::wstring_view(Wide(target)), failIfExists);
  });
}

bool ForwardingFS::MoveFile(std::string_view source, std::string_view target, uint32_t flags) noexcept {
  return Widened(false, [&] {
    return MoveFile(std::wstring_view(Wide(source)), std::wstring_view(Wide(target)), flags);
  });
}

bool ForwardingFS::MoveFile(std::wstring_view source, std::wstring_view target, uint32_t flags) noexcept {
  return Forward([&](IFS& layer) { return layer.MoveFile(source, target, flags); });
}

bool ForwardingFS::CreateDirectory(std::string_view path) noexcept {
  return Widened(false, [&] { return CreateDirectory(std::wstring_view(Wide(path))); });
}

bool ForwardingFS::CreateDirectory(std::wstring_view path) noexcept {
  return Forward([&](IFS& layer) { return layer.CreateDirectory(path); });
}

bool ForwardingFS::RemoveDirectory(std::string_view path) noexcept {
  return Widened(false, [&] { return RemoveDirectory(std::wstring_view(Wide(path))); });
}

bool ForwardingFS::RemoveDirectory(std::wstring_view path) noexcept {
  return Forward([&](IFS& layer) { return layer.RemoveDirectory(path); });
}

bool ForwardingFS::SetFileAttributes(std::string_view path, uint32_t attributes) noexcept {
  return Widened(false, [&] { return SetFileAttributes(std::wstring_view(Wide(path)), attributes); });
}

bool ForwardingFS::SetFileAttributes(std::wstring_view path, uint32_t attributes) noexcept {
  return Forward([&](IFS& layer) { return layer.SetFileAttributes(path, attributes); });
}

uint32_t ForwardingFS::GetFileAttributes(std::string_view path) noexcept {
  // The failure value here is kInvalidFileAttributes, because 0 would read as an entry that exists
  // with no attribute set.
  return Widened(kInvalidFileAttributes, [&] { return GetFileAttributes(std::wstring_view(Wide(path))); });
}

uint32_t ForwardingFS::GetFileAttributes(std::wstring_view path) noexcept {
  return Forward([&](IFS& layer) { return layer.GetFileAttributes(path); });
}

std::unique_ptr<IFile> ForwardingFS::OpenFile(std::string_view path, uint32_t flags, uint32_t attributes) noexcept {
  return Widened(std::unique_ptr<IFile>(),
                 [&] { return OpenFile(std::wstring_view(Wide(path)), flags, attributes); });
}

std::unique_ptr<IFile> ForwardingFS::OpenFile(std::wstring_view path, uint32_t flags, uint32_t attributes) noexcept {
  std::unique_ptr<IFile> file = Forward([&](IFS& layer) { return layer.OpenFile(path, flags, attributes); });
  // A failed open is returned as it is, so WrapFile is called only with an open file.
  if (!file) return file;
  return WrapFile(std::move(file), path);
}

// Takes ownership of the opened file and returns the one that the caller will use; this version
// hands back the same file and ignores the path.
std::unique_ptr<IFile> ForwardingFS::WrapFile(std::unique_ptr<IFile> file, std::wstring_view) noexcept { return file; }

// Goes straight to the target's UTF-8 form, unlike the path calls above: the record is filled in
// UTF-8 too, so the wide form below is not involved.
std::unique_ptr<IFileFinder> ForwardingFS::FindFirst(std::string_view folder, FindDataA& record) noexcept {
  return Forward([&](IFS& layer) { return layer.FindFirst(folder, record); });
}

// The finder returned is the target's own, and errors of later steps are read from it, not from
// this layer.
std::unique_ptr<IFileFinder> ForwardingFS::FindFirst(std::wstring_view folder, FindDataW& record) noexcept {
  return Forward([&](IFS& layer) { return layer.FindFirst(folder, record); });
}

}  // namespace fs
