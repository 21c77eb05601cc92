#include "foundation/environment/environment.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "foundation/environment/environment_common.h"
#include "foundation/threads/ref_counted_global_mutex.h"

namespace {

// Every acquisition pins: the first one ever also takes the permanent reference.
constinit RefCountedGlobalMutex g_guard;
// Owned; made and destroyed only through the guard. Atomic so that the crash path can read it
// without the guard's mutex.
constinit std::atomic<EnvironmentCommon*> g_environment{nullptr};

void ReleaseGuard() {
  if (!g_guard.Release()) return;
  std::unique_ptr<EnvironmentCommon> environment(g_environment.exchange(nullptr));
}

// A process may exit without dropping the permanent reference (a test program, an entry that
// returns early). Exit handlers run in the reverse order of their registration, interleaved with
// the destruction of static objects; this one is registered when the first environment is made,
// after the statics it reads were set up, so it ends the environment's threads before those go.
// The use it counts keeps the environment from being destroyed meanwhile.
void EndThreadsAtExit() {
  g_guard.Acquire();
  struct OwnUse {
    ~OwnUse() { ReleaseGuard(); }
  } ownUse;
  if (EnvironmentCommon* environment = g_environment.load()) environment->EndThreadsAtExit();
}

}  // namespace

EnvironmentUser::EnvironmentUser() { AddEnvironmentUser(this); }

EnvironmentUser::~EnvironmentUser() { ReleaseEnvironmentUser(this); }

const EnvironmentUser* AddEnvironmentUser(const EnvironmentUser* token) {
  g_guard.Acquire(true);
  return token;
}

IEnvironment* GetEnvironment(const EnvironmentUser* token) {
  std::mutex* mutex = g_guard.Acquire(true);
  struct OwnUse {
    ~OwnUse() { ReleaseGuard(); }
  } ownUse;
  (void)token;
  std::lock_guard<std::mutex> lock(*mutex);
  EnvironmentCommon* environment = g_environment.load();
  if (environment == nullptr) {
    environment = std::make_unique<EnvironmentCommon>(nullptr).release();
    g_environment.store(environment);
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit(EndThreadsAtExit); });
  }
  return environment;
}

IEnvironment* FindEnvironment(const EnvironmentUser* token) noexcept {
  (void)token;
  return g_environment.load();
}

void ReleaseEnvironmentUser(const EnvironmentUser* token) {
  (void)token;
  ReleaseGuard();
}

void ReleaseEnvironment() { ReleaseGuard(); }
