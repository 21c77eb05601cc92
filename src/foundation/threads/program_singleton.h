#pragma once
// A process-wide object made on first need and kept until the program exits, such as the object
// behind a process-wide service thread. The guard is constant-initialised, and the program itself
// counts as a user from static initialisation to exit (a static ProgramUse), so the object is
// deleted, and its thread joined, when the program ends. Declare both constinit and static:
//
//   constinit ProgramSingleton<Opener> g_opener;
//   ProgramSingleton<Opener>::ProgramUse g_openerUse(g_opener);

#include <mutex>

#include "foundation/threads/ref_counted_global_mutex.h"

template <typename T>
class ProgramSingleton {
 public:
  constexpr ProgramSingleton() noexcept = default;
  ProgramSingleton(const ProgramSingleton&) = delete;
  ProgramSingleton& operator=(const ProgramSingleton&) = delete;

  // Calls `use` with the object under the guard's mutex, making the object first.
  template <typename Use>
  void With(Use&& use) {
    std::mutex* mutex = _guard.Acquire();
    {
      std::lock_guard<std::mutex> lock(*mutex);
      if (_object == nullptr) _object = new T();
      use(*_object);
    }
    Release();
  }

  // Calls `use` with the object, outside the mutex but counted as a user so that it stays;
  // nothing when no object was made.
  template <typename Use>
  void IfMade(Use&& use) {
    std::mutex* mutex = _guard.Acquire();
    T* object = nullptr;
    {
      std::lock_guard<std::mutex> lock(*mutex);
      object = _object;
    }
    if (object != nullptr) use(*object);
    Release();
  }

  // The program's own use, from static initialisation to exit.
  class ProgramUse {
   public:
    explicit ProgramUse(ProgramSingleton& singleton) : _singleton(singleton) { _singleton._guard.Acquire(); }
    ~ProgramUse() { _singleton.Release(); }
    ProgramUse(const ProgramUse&) = delete;
    ProgramUse& operator=(const ProgramUse&) = delete;

   private:
    ProgramSingleton& _singleton;
  };

 private:
  void Release() {
    if (_guard.Release()) {
      delete _object;
      _object = nullptr;
    }
  }

  RefCountedGlobalMutex _guard;
  T* _object = nullptr;  // under the guard's mutex
};
