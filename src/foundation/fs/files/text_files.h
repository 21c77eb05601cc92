#pragma once
// Whole-file reading on top of the file-system layer. Any thread; the functions count a user of
// the layer for their own duration.

#include <cstdint>
#include <string>

#include "foundation/errors/err_info.h"

namespace fs {

// The most a settings file may hold: the files an operator edits or the program keeps its
// settings in (stored records, edit files, the transaction state, the log and device settings).
// The largest the program writes is about 0.3 MB (a configuration with both channel-range lists
// at their bound); a larger file is refused before it is read, so that a wrong file dropped into
// a folder cannot make the program read and parse it whole.
inline constexpr uint64_t kMaxSettingsFileBytes = uint64_t{1} << 20;

// Reads the whole file into `out` (emptied first). Only a regular file is read, or a link to one
// (kOpenRegularOnly): anything else fails at once, without waiting for a FIFO's writer. Errors
// are system errors located at "fs::ReadWholeFile" with the texts "open error: file \"<path>\"",
// "getsize error: ...", "read error: ..."; a missing file (or a dangling link) gives code 2, and
// a FIFO, socket, device or folder (or a link to one) code kErrorNotRegularFile with the text
// "open error: file \"<path>\" is not a regular file".
ErrInfo ReadWholeFile(const std::wstring& path, std::string& out);
// The same for a file of at most `maxBytes`: a larger one is not read, and the error (code
// kErrorFileTooLarge) says "size error: file \"<path>\" holds N bytes, more than M".
ErrInfo ReadWholeFile(const std::wstring& path, std::string& out, uint64_t maxBytes);
// The same as ReadWholeFile.
ErrInfo ReadWholeFileInto(const std::wstring& path, std::string& out);
// Reads the whole file of at most `maxBytes` and decodes it from UTF-8 into `out`; after a
// failure `out` holds what was read (usually nothing).
ErrInfo ReadTextFileUtf8(const std::wstring& path, std::wstring& out, uint64_t maxBytes = kMaxSettingsFileBytes);

}  // namespace fs
