#pragma once
// Counts an RTP receiver's renders (each notice comes before a packet's audio goes into the
// stretch buffer) without allocating, so that a test or benchmark can wait until a number of
// packets has been taken in.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "net/sync/sync_source.h"

namespace rtp_graph_test {

class RenderCounter final : public Network::ISyncTarget {
 public:
  void OnSync(Network::ISyncSource*, int64_t, uint32_t) override {
    {
      std::lock_guard lock(_mutex);
      ++_count;
    }
    _changed.notify_all();
  }
  // False when fewer than `count` renders came within `timeout`.
  bool WaitFor(uint64_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _count >= count; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  uint64_t _count = 0;
};

}  // namespace rtp_graph_test
