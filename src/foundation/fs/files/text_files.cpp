/*
 * Reads a whole regular file into memory with a single Read, and decodes it for the text form. The
 * three-argument ReadWholeFile does the work for the other functions: it opens the file, asks its
 * size, checks that size against the limits before allocating, then reads exactly that many bytes.
 * The first step that fails ends the call with its own text and code.
 */
#include "foundation/fs/files/text_files.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "foundation/fs/files/quoted_path.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace fs {

// This bound equals the width limit checked first, so the "size error" text cannot come from this
// form.
ErrInfo ReadWholeFile(const std::wstring& path, std::string& out) { return ReadWholeFile(path, out, UINT32_MAX); }

ErrInfo ReadWholeFile(const std::wstring& path, std::string& out, uint64_t maxBytes) {
  ErrInfo result = ERR_INFO("fs::ReadWholeFile");
  out.clear();
  // Outlives `file`, which is declared later and so closed first.
  ScopedFSUser user;
  IFS& layer = GetFS();
  // Only a regular file: a FIFO would hold the reading thread in its open, a device or a
  // socket is no settings file.
  const std::unique_ptr<IFile> file = layer.OpenFile(path, kOpenModeReadExisting | kOpenRegularOnly, 0);
  if (!file) {
    const uint32_t code = layer.GetLastError();
    std::wstring text = Quoted(L"open error: file ", path);
    if (code == platform::kErrorNotRegularFile) text += L" is not a regular file";
    return result.SetSystemError(code, std::move(text));
  }
  uint64_t size = 0;
  if (!file->GetSize(size)) {
    return result.SetSystemError(file->GetLastError(), Quoted(L"getsize error: file ", path));
  }
  // An empty file is a success, with `out` already cleared.
  if (size == 0) return result;
  // The read count is 32 bits wide.
  if (size > UINT32_MAX) {
    return result.SetSystemError(platform::kErrorFileTooLarge, Quoted(L"read error: file ", path));
  }
  // The bound itself is allowed: with maxBytes 1048576, a file of that size is read and one of
  // 1048577 is refused.
  if (size > maxBytes) {
    return result.SetSystemError(platform::kErrorFileTooLarge,
                                 Quoted(L"size error: file ", path) + L" holds " + std::to_wstring(size) +
                                     L" bytes, more than " + std::to_wstring(maxBytes));
  }
  try {
    out.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return result.SetSystemError(platform::kErrorOutOfMemory, Quoted(L"read error: file ", path));
  }
  uint32_t done = 0;
  if (!file->Read(out.data(), static_cast<uint32_t>(size), done) || done < size) {
    // A file that shrank under the read reports the end of file rather than success.
    const uint32_t code = file->GetLastError() != 0 ? file->GetLastError()
                                                    : static_cast<uint32_t>(platform::kErrorHandleEof);
    return result.SetSystemError(code, Quoted(L"read error: file ", path));
  }
  out.resize(done);
  return result;
}

ErrInfo ReadWholeFileInto(const std::wstring& path, std::string& out) {
  return ReadWholeFile(path, out);
}

ErrInfo ReadTextFileUtf8(const std::wstring& path, std::wstring& out, uint64_t maxBytes) {
  std::string bytes;
  ErrInfo result = ReadWholeFile(path, bytes, maxBytes);
  // Runs after a failure as well, so `out` never keeps its earlier content.
  out = Utf8ToWide(bytes);
  return result;
}

}  // namespace fs
