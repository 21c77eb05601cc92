#pragma once
// The archive interfaces through which the storage filer makes its dated backups. The filer's
// owner supplies the factory; the archive format is the factory's. A writer is made, used and
// destroyed on the filer's writer thread.

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/errors/err_info.h"

namespace Storage {

class IArchiveWriter {
 public:
  virtual ~IArchiveWriter() = default;
  // Creates the archive file at `path`.
  virtual ErrInfo Open(const std::wstring& path) = 0;
  // Adds one member holding `size` bytes under the member name.
  virtual ErrInfo AddFile(const void* data, size_t size, const std::wstring& name) = 0;
  // Finishes the archive.
  virtual ErrInfo Close() = 0;
};

class IArchiveFactory {
 public:
  virtual ~IArchiveFactory() = default;
  // A new writer that the caller owns.
  virtual std::unique_ptr<IArchiveWriter> CreateWriter() = 0;
};

}  // namespace Storage
