#pragma once
// The brain's event queue: one worker thread (the brain thread) that hands every posted event,
// in posting order, to every registered listener. Any thread may post; Start and Stop come
// from the thread that drives the brain.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "brain/event_queue_interface.h"
#include "foundation/threads/concurrent_queue.h"

namespace Sync {

class EventQueue final : public IEventQueue {
 public:
  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  // Stops without closing; pending events are handled first (see Drain's rounds).
  ~EventQueue() override;

  // Posts; blocks only for one short lock, two when the queue was empty. Dropped after a closing Stop until the next Start.
  void OnEvent(const EventPtr& event) override;
  uint32_t GetThreadId() const override { return _threadId.load(); }
  // "EventQueue already started" when running. The thread id is known when this returns.
  ErrInfo Start() override;
  // Must not be called on the queue thread (joining itself throws std::system_error).
  ErrInfo Stop(bool close) override;
  void SetIdleEvent(int32_t periodMs, EventPtr event) override;
  ErrInfo AddListener(IEventListener* listener) override;
  // "Can`t find listener for delete" when the listener is not registered.
  ErrInfo DelListener(IEventListener* listener) override;
  void SetThreadStartCallback(std::function<void()> callback) override;

 private:
  void ThreadMain(std::promise<void>& begun);
  // Delivers every pending event in posting order until the queue is found empty: while the
  // queue runs, until a stop comes; for the stop, at most kStopRounds takes of the queue.
  void Drain(bool stopping);
  // The takes of the queue that a stop's drain makes at most.
  static constexpr size_t kStopRounds = 8;
  // Hands one event to every listener, in registration order.
  void Deliver(const EventPtr& event);
  bool HasWork() const { return !_started.load() || _pending.Size() != 0; }

  std::mutex _controlMutex;  // Start and Stop one at a time
  std::atomic<bool> _started{false};
  std::atomic<bool> _running{false};
  std::thread _thread;
  std::atomic<uint32_t> _threadId{0};

  std::mutex _wakeMutex;
  std::condition_variable _wake;
  ConcurrentQueue<EventPtr> _pending;  // new events at the front, the oldest taken from the back

  std::mutex _listenerMutex;
  std::vector<IEventListener*> _listeners;

  // Guarded by _wakeMutex.
  int32_t _idlePeriodMs = 0;
  EventPtr _idleEvent;

  std::function<void()> _threadStartCallback;
};

}  // namespace Sync
