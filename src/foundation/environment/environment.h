#pragma once
// The process environment: the one object through which every component reaches the process
// debug log, the crash logger, the usage counters and the application folder. It is made on
// first use and destroyed when its last user lets go; the program's entry holds a permanent
// reference that ReleaseEnvironment drops at exit. Every function may be called on any thread.
//
//   EnvironmentUser user;
//   std::shared_ptr<IDebugLog> log = GetEnvironment(&user)->GetDebugLog();

#include <memory>
#include <string>

class IDebugLog;
class IStackTraceLogger;
namespace cmn {
class IUsageCounterManager;
}

class IEnvironment {
 public:
  virtual ~IEnvironment() = default;
  // Copies of the shared pointers: each holder keeps the object alive on its own.
  virtual std::shared_ptr<IDebugLog> GetDebugLog() = 0;
  virtual std::shared_ptr<IStackTraceLogger> GetStackTraceLogger() = 0;
  virtual std::shared_ptr<cmn::IUsageCounterManager> GetUsageCounterManager() = 0;
  // The application folder without trailing separator; valid while the environment lives.
  virtual const std::wstring& GetAppFolder() const = 0;
};

// Counts one user of the environment for its lifetime; the environment outlives every user.
class EnvironmentUser {
 public:
  EnvironmentUser();
  ~EnvironmentUser();
  EnvironmentUser(const EnvironmentUser&) = delete;
  EnvironmentUser& operator=(const EnvironmentUser&) = delete;
};

// Counts a user (the first one ever also takes the permanent reference); returns the token.
const EnvironmentUser* AddEnvironmentUser(const EnvironmentUser* token);
// The environment, made when there is none (so the next call after a failed creation tries
// again; the creation's exception reaches the caller). Call it inside a user's lifetime.
IEnvironment* GetEnvironment(const EnvironmentUser* token);
// The environment when one exists, without making one or taking a lock: for the crash path.
// Call it inside a user's lifetime.
IEnvironment* FindEnvironment(const EnvironmentUser* token) noexcept;
// Drops a user; the release that leaves no user destroys the environment.
void ReleaseEnvironmentUser(const EnvironmentUser* token);
// Drops the permanent reference; called once by the program's entry at exit.
void ReleaseEnvironment();
