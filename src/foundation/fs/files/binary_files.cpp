/*
 * Writes whole files through the file-system layer and turns each failing step into a system error
 * that names the path. WriteToFile does everything in one call, and the text, string and C-string
 * forms end in it. RewriteFile instead overwrites in place and leaves the file open, so that the
 * caller can flush and close it later with FlushAndClose, or with its own flush followed by
 * CloseFlushed.
 */
#include "foundation/fs/files/binary_files.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/fs/files/quoted_path.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace fs {
namespace {

// A write that wrote less than asked without an error of its own ran out of room.
uint32_t WriteErrorCode(const IFile& file) {
  const uint32_t code = file.GetLastError();
  return code != 0 ? code : platform::kErrorDiskFull;
}

}  // namespace

ErrInfo WriteToFile(const std::wstring& path, const void* data, uint64_t length, bool emptyFirst,
                    bool flush) {
  ErrInfo result = ERR_INFO("fs::WriteToFile");
  IFS& layer = GetFS();
  const uint32_t mode = (emptyFirst ? kOpenModeCreateOrEmpty : kOpenWrite) | kOpenRegularOnly;
  const std::unique_ptr<IFile> file = layer.OpenFile(path, mode, 0);
  // SetSystemError returns a reference, so this return copies `result`. The copy marks the local
  // one handled, which keeps its destructor from logging an error the caller is about to receive.
  if (!file) return result.SetSystemError(layer.GetLastError(), Quoted(L"open error: file ", path));
  // Opening without emptying keeps the old content, and a write from the start would overwrite it.
  if (!emptyFirst && !file->Seek(0, kSeekEnd)) {
    return result.SetSystemError(file->GetLastError(), Quoted(L"SetPointer error: file ", path));
  }
  // The write count is 32 bits wide.
  if (length > UINT32_MAX) {
    return result.SetSystemError(platform::kErrorFileTooLarge, Quoted(L"write error: file ", path));
  }
  uint32_t done = 0;
  if (!file->Write(data, static_cast<uint32_t>(length), done) || done < length) {
    return result.SetSystemError(WriteErrorCode(*file), Quoted(L"write error: file ", path));
  }
  if (flush && !file->Flush()) {
    return result.SetSystemError(file->GetLastError(), Quoted(L"flush error: file ", path));
  }
  // Close can be the first to report that earlier data was not stored, so its failure counts as a
  // write error.
  if (!file->Close()) {
    return result.SetSystemError(file->GetLastError(), Quoted(L"write error: file ", path));
  }
  return result;
}

// Hands the open file to the caller through `file`, also when a step after the opening fails.
// Nothing is flushed here, so success does not yet mean that the bytes are on disk.
ErrInfo RewriteFile(const std::wstring& path, const std::string& bytes, std::unique_ptr<IFile>& file) {
  ErrInfo result = ERR_INFO("fs::WriteToFile");
  IFS& layer = GetFS();
  file = layer.OpenFile(path, kOpenWrite | kOpenRegularOnly, 0);
  if (!file) return result.SetSystemError(layer.GetLastError(), Quoted(L"open error: file ", path));
  if (bytes.size() > UINT32_MAX) {
    return result.SetSystemError(platform::kErrorFileTooLarge, Quoted(L"write error: file ", path));
  }
  // The file is cut only when it held more than the new bytes: a rewrite of the same length
  // changes no size, so flushing it needs no journal commit, only the data and a cache flush.
  uint64_t oldSize = 0;
  // Asked before the write, which may itself make the file longer.
  const bool sizeKnown = file->GetSize(oldSize);
  uint32_t done = 0;
  if (!file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), done) || done < bytes.size()) {
    return result.SetSystemError(WriteErrorCode(*file), Quoted(L"write error: file ", path));
  }
  // The write ended right behind the new bytes, and the cut falls there: 60 bytes over an old 100
  // leave 40 stale ones to remove, while an old size of 60 or 40 needs no cut. When the size is
  // unknown the file is cut in any case.
  if ((!sizeKnown || oldSize > bytes.size()) && !file->SetEndOfFile()) {
    return result.SetSystemError(file->GetLastError(), Quoted(L"write error: file ", path));
  }
  return result;
}

ErrInfo FlushAndClose(const std::wstring& path, IFile& file) {
  if (!file.FlushData()) return FlushError(path, file);
  return CloseFlushed(path, file);
}

// Reads the file's last error, so call it straight after the failed flush, before another
// operation on the file can replace the code.
ErrInfo FlushError(const std::wstring& path, const IFile& file) {
  return ERR_INFO("fs::WriteToFile").SetSystemError(file.GetLastError(), Quoted(L"flush error: file ", path));
}

ErrInfo CloseFlushed(const std::wstring& path, IFile& file) {
  ErrInfo result = ERR_INFO("fs::WriteToFile");
  if (!file.Close()) return result.SetSystemError(file.GetLastError(), Quoted(L"write error: file ", path));
  return result;
}

ErrInfo WriteToFile(const std::wstring& path, const void* data, uint64_t length) {
  return WriteToFile(path, data, length, true, true);
}

ErrInfo WriteTextFileUtf8(const std::wstring& path, const std::wstring& text) {
  const std::wstring_view untilNul(text.c_str());
  const std::string utf8 = WideToUtf8(untilNul);
  // An empty result from a text that is not empty means that the conversion failed; a text that is
  // empty itself goes on and leaves an empty file.
  if (utf8.empty() && !untilNul.empty()) {
    // Writing the failed conversion's empty text would wipe the file.
    ErrInfo result = ERR_INFO("fs::WriteToFile");
    return result.SetSystemError(platform::kErrorNoUnicodeTranslation,
                                 L"write error: file \"" + path + L"\"");
  }
  return WriteToFile(path, utf8.data(), utf8.size());
}

ErrInfo WriteStringToFile(const std::wstring& path, const std::string& bytes) {
  return WriteToFile(path, bytes.data(), bytes.size());
}

// `text` must be non-null and end in a NUL, since strlen reads it unchecked.
ErrInfo WriteCStringToFile(const std::wstring& path, const char* text) {
  return WriteToFile(path, text, std::strlen(text));
}

}  // namespace fs
