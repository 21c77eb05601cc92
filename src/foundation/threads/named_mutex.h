#pragma once
// A recursive mutex that carries a name, so that the "LOCK: " lines of TimedLockGuard say which
// lock was slow. Long-lived locks of the networking and link layers are of this kind.

#include <mutex>
#include <string>

class NamedMutex {
 public:
  explicit NamedMutex(std::wstring name) : _name(std::move(name)) {}
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  void lock() { _mutex.lock(); }
  bool try_lock() { return _mutex.try_lock(); }
  void unlock() { _mutex.unlock(); }

  const std::wstring& GetName() const noexcept { return _name; }

 private:
  std::recursive_mutex _mutex;
  const std::wstring _name;
};
