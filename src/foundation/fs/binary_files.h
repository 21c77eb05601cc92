#pragma once
// Whole-file writing on top of the file-system layer. Any thread; the caller's unit holds a user
// of the layer (fs::AddFSUser or fs::ScopedFSUser).

#include <cstdint>
#include <string>

#include "foundation/errors/err_info.h"

namespace fs {

// Writes `length` bytes as the whole file (emptyFirst: created or emptied first) or appended
// at its end (created when absent). With flush the data, and a newly created file's folder
// entry, are on disk before it returns. Errors are system errors located at "fs::WriteToFile"
// with the texts "open error: file \"<path>\"", "SetPointer error: ...", "write error: ...",
// "flush error: ...".
ErrInfo WriteToFile(const std::wstring& path, const void* data, uint64_t length, bool emptyFirst,
                    bool flush);
// The same with emptyFirst and flush both set.
ErrInfo WriteToFile(const std::wstring& path, const void* data, uint64_t length);
// Writes the text up to its first NUL as UTF-8. A text that cannot be encoded fails with code
// 1113 and leaves the file as it was.
ErrInfo WriteTextFileUtf8(const std::wstring& path, const std::wstring& text);
// Writes all bytes of the string.
ErrInfo WriteStringToFile(const std::wstring& path, const std::string& bytes);
// Writes the bytes up to the NUL.
ErrInfo WriteCStringToFile(const std::wstring& path, const char* text);

}  // namespace fs
