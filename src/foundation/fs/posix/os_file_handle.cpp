#include "foundation/fs/posix/os_file_handle.h"

#include <unistd.h>

#include <cerrno>

#include "foundation/fs/posix/impl_fs.h"
#include "platform/win32_error.h"

namespace fs {

OsFileHandle::OsFileHandle(implFS* owner, int handle) noexcept
    : _handle(handle), _owner(owner), _index(kNoTableIndex) {
  if (_owner != nullptr) _index = _owner->Enter(this);
}

OsFileHandle::~OsFileHandle() {
  CloseHandle();
  if (_owner != nullptr) _owner->Leave(this);
}

bool OsFileHandle::IsValid() const noexcept { return _index != kNoTableIndex; }

int OsFileHandle::CloseHandle() noexcept {
  if (_handle < 0) return 0;
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  const int result = ::close(_handle);
  _handle = -1;
  return result == 0 || errno == EINTR ? 0 : errno;
}

bool OsFileHandle::FailErrno(int err) noexcept { return Fail(platform::Win32ErrorFromErrno(err)); }

}  // namespace fs
