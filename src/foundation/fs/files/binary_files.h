#pragma once
// Whole-file writing on top of the file-system layer. Any thread; the caller's unit holds a user
// of the layer (fs::AddFSUser or fs::ScopedFSUser).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/fs/ifs.h"

namespace fs {

// Writes `length` bytes as the whole file (emptyFirst: created or emptied first) or appended
// at its end (created when absent). With flush the data, and a newly created file's folder
// entry, are on disk before it returns. The file is written at its own name (kOpenRegularOnly):
// a link there (dangling too), a FIFO, a socket or a device is deleted and a new file made in
// its place, so that a link's target is never written and a FIFO never holds the writer. Errors are system errors located at "fs::WriteToFile"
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

// Whole-file writes that several files make durable together: RewriteFile replaces the file's
// content in place (the file is opened or created, written from its start and, when it was
// longer, cut after the bytes; a link or special entry at its name is replaced as by
// WriteToFile) and leaves it open in `file` without flushing; FlushAndClose then makes it
// durable. Writing a group of files first and flushing them afterwards lets the
// disk commit the group at once instead of one commit per file. A rewrite cut off by a crash
// may leave the file torn, exactly as an emptying write may leave it empty: callers keep a
// second copy (the storage filer's mirror). A group of rewritten files is made durable at once
// by a GroupFlusher (group_flusher.h). Errors as for WriteToFile.
ErrInfo RewriteFile(const std::wstring& path, const std::string& bytes, std::unique_ptr<IFile>& file);
ErrInfo FlushAndClose(const std::wstring& path, IFile& file);

// The two ends of FlushAndClose for a file whose flush ran elsewhere (group_flusher.h): the
// result of its failed flush, and the close after a flush that succeeded.
ErrInfo FlushError(const std::wstring& path, const IFile& file);
ErrInfo CloseFlushed(const std::wstring& path, IFile& file);

}  // namespace fs
