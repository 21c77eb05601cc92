#pragma once
// The common base of the layer's file and finder objects: the system descriptor (-1 = closed),
// the instance that made the object, the object's slot in that instance's handle table, and
// the object's last error.

#include <cstdint>

namespace fs {

class implFS;

// The table index of an object that holds no slot.
inline constexpr uint64_t kNoTableIndex = 0xFFFFFFFFu;

class OsFileHandle {
 public:
  // Takes the descriptor and enters the object in the owner's handle table.
  OsFileHandle(implFS* owner, int handle) noexcept;
  // Closes the descriptor when open and frees the table slot.
  virtual ~OsFileHandle();
  OsFileHandle(const OsFileHandle&) = delete;
  OsFileHandle& operator=(const OsFileHandle&) = delete;

  // True while the object holds a slot of its instance's table.
  virtual bool IsValid() const noexcept;

 protected:
  // Closes the descriptor when open; 0 or the errno that close reported.
  int CloseHandle() noexcept;
  bool Succeed() noexcept {
    _lastError = 0;
    return true;
  }
  bool Fail(uint32_t code) noexcept {
    _lastError = code;
    return false;
  }
  bool FailErrno(int err) noexcept;

  int _handle;
  uint32_t _lastError = 0;

 private:
  friend class implFS;

  implFS* _owner;
  uint64_t _index;
};

}  // namespace fs
