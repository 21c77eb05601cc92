#pragma once
// The process-wide timer thread behind cmn::SimpleTimer: one list of armed timers sorted by due
// time (equal times keep their arming order) and one thread that calls the due ones. Made on
// first use and kept until static destruction; internal to the timers.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace cmn {

class SimpleTimer;

class SimpleTimerService {
 public:
  static constexpr uint32_t kMinWaitMs = 10;
  static constexpr uint32_t kMaxWaitMs = 1000;

  static SimpleTimerService& Instance();

  SimpleTimerService() = default;
  ~SimpleTimerService();
  SimpleTimerService(const SimpleTimerService&) = delete;
  SimpleTimerService& operator=(const SimpleTimerService&) = delete;

  bool Start(SimpleTimer& timer, uint32_t milliseconds);
  bool Stop(SimpleTimer& timer);
  void StopAndWait(SimpleTimer& timer);

 private:
  void ThreadLoop();
  void UnlinkLocked(SimpleTimer& timer);
  // Takes a timer that waits in the current batch out of it; false when it is not there.
  bool UnbatchLocked(SimpleTimer& timer);
  // After a Stop has emptied the list: a thread that waits on an installed (test) clock is
  // moved off it before the caller goes on, so that the caller may then remove that clock.
  void LeaveInstalledClockLocked(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable left_wait_;
  std::condition_variable callback_ended_;  // a timer's running flag was cleared
  std::list<SimpleTimer*> armed_;  // sorted by due time; not owned
  std::vector<SimpleTimer*> batch_;  // the due timers being called; a stopped one is null
  std::thread::id thread_id_;
  std::thread thread_;
  bool started_ = false;
  bool stop_ = false;
  bool in_installed_wait_ = false;
};

}  // namespace cmn
