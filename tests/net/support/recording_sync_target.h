#pragma once
// A sync target for tests: records every notice (source, position, rate), lets the test wait for
// a number of them, and can run a hook inside OnSync. Any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "net/sync/sync_source.h"

namespace net_test {

class RecordingSyncTarget : public Network::ISyncTarget {
 public:
  struct Notice {
    Network::ISyncSource* source;
    int64_t position;
    uint32_t rate;
  };

  void OnSync(Network::ISyncSource* source, int64_t position, uint32_t rate) override;

  std::vector<int64_t> Positions() const;
  std::vector<Notice> TakeNotices();
  // Waits in real time until `count` notices have come.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits in real time until a notice with `position` has come.
  bool WaitForPosition(int64_t position, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Runs at the start of every OnSync; set before notices can come.
  std::function<void()> hook;

 private:
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<Notice> _notices;
};

}  // namespace net_test
