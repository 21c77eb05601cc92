#pragma once
// Whole-file reading on top of the file-system layer. Any thread; the functions count a user of
// the layer for their own duration.

#include <string>

#include "foundation/errors/err_info.h"

namespace fs {

// Reads the whole file into `out` (emptied first). Errors are system errors located at
// "fs::ReadWholeFile" with the texts "open error: file \"<path>\"", "getsize error: ...",
// "read error: ..."; a missing file gives code 2.
ErrInfo ReadWholeFile(const std::wstring& path, std::string& out);
// The same as ReadWholeFile.
ErrInfo ReadWholeFileInto(const std::wstring& path, std::string& out);
// Reads the whole file and decodes it from UTF-8 into `out`; after a failure `out` holds what
// was read (usually nothing).
ErrInfo ReadTextFileUtf8(const std::wstring& path, std::wstring& out);

}  // namespace fs
