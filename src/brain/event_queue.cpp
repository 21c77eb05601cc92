#include "brain/event_queue.h"

#include <algorithm>
#include <system_error>

#include "foundation/threads/thread_id.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"

namespace Sync {

EventQueue::~EventQueue() {
  const ErrInfo stopped = Stop(false);  // a failure is logged when it ends
}

void EventQueue::OnEvent(const EventPtr& event) {
  // A null event would reach no listener; keeping it out lets an empty pop mean "drained".
  if (event == nullptr) return;
  // The thread only sleeps on an empty queue, so a post into a queue that already holds events
  // needs no wake-up and takes no lock but the queue's own. A post into an empty queue passes
  // through the wake mutex: the thread is then either before its emptiness test (and sees the
  // event) or asleep (and gets the signal).
  if (!_pending.PushFront(event)) return;
  { std::lock_guard<std::mutex> lock(_wakeMutex); }
  _wake.notify_one();
}

ErrInfo EventQueue::Start() {
  std::lock_guard<std::mutex> control(_controlMutex);
  _pending.SetClosed(false);
  if (_started.load()) return ERR_INFO("Sync::EventQueue::Start").SetText(L"EventQueue already started");
  _started.store(true);
  std::promise<void> begun;
  std::future<void> hasBegun = begun.get_future();
  try {
    _thread = os::StartThread("EventQueue", [this, &begun] { ThreadMain(begun); });
  } catch (...) {
    _started.store(false);
    throw;
  }
  hasBegun.wait();
  return ERR_INFO("Sync::EventQueue::Start");
}

ErrInfo EventQueue::Stop(bool close) {
  // The thread cannot join itself; refused before anything changes, so the queue runs on.
  if (_threadId.load() == CurrentThreadId()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "Sync::EventQueue::Stop on the queue thread");
  }
  std::lock_guard<std::mutex> control(_controlMutex);
  if (!_started.load()) return ERR_INFO("Sync::EventQueue::Stop");
  {
    // Cleared under the wake mutex, so the thread cannot miss it between its test and its wait.
    std::lock_guard<std::mutex> lock(_wakeMutex);
    _started.store(false);
  }
  _wake.notify_all();
  _thread.join();
  _threadId.store(0);
  if (close) _pending.SetClosed(true);
  // Events posted after the thread left are not handled.
  _pending.Clear();
  return ERR_INFO("Sync::EventQueue::Stop");
}

void EventQueue::SetIdleEvent(int32_t periodMs, EventPtr event) {
  {
    std::lock_guard<std::mutex> lock(_wakeMutex);
    _idlePeriodMs = periodMs;
    _idleEvent = std::move(event);
  }
  _wake.notify_all();
}

ErrInfo EventQueue::AddListener(IEventListener* listener) {
  std::lock_guard<std::mutex> lock(_listenerMutex);
  _listeners.push_back(listener);
  return ERR_INFO("Sync::EventQueue::AddListener");
}

ErrInfo EventQueue::DelListener(IEventListener* listener) {
  std::lock_guard<std::mutex> lock(_listenerMutex);
  auto found = std::find(_listeners.begin(), _listeners.end(), listener);
  if (found == _listeners.end()) {
    return ERR_INFO("Sync::EventQueue::DelListener").SetText(L"Can`t find listener for delete");
  }
  _listeners.erase(found);
  return ERR_INFO("Sync::EventQueue::DelListener");
}

void EventQueue::SetThreadStartCallback(std::function<void()> callback) {
  _threadStartCallback = std::move(callback);
}

void EventQueue::Deliver(const EventPtr& event) {
  std::lock_guard<std::mutex> lock(_listenerMutex);
  for (IEventListener* listener : _listeners) listener->OnEvent(event);
}

void EventQueue::ThreadMain(std::promise<void>& begun) {
  _running.store(true);
  _threadId.store(CurrentThreadId());
  begun.set_value();  // `begun` belongs to Start and is gone after this
  if (_threadStartCallback) _threadStartCallback();

  while (_started.load()) {
    EventPtr idleEvent;
    {
      std::unique_lock<std::mutex> lock(_wakeMutex);
      if (_idlePeriodMs == 0) {
        _wake.wait(lock, [this] { return HasWork(); });
      } else if (_pending.Size() == 0) {
        bool signalled = false;
        if (_idlePeriodMs > 0) {
          foundation::Clock& clock = foundation::CurrentClock();
          signalled = clock.WaitUntil(lock, _wake, clock.DeadlineAfterMs(static_cast<uint64_t>(_idlePeriodMs)),
                                      [this] { return HasWork(); });
        }
        if (!signalled) idleEvent = _idleEvent;
      }
    }
    if (idleEvent) Deliver(idleEvent);

    Drain(false);
  }
  // A Stop that came before the first pass still gets every event posted before it handled, and
  // those its listeners post meanwhile, for a few rounds: a listener that posts again on each
  // of its events (a peer's messages handled in batches while the peer floods) cannot hold the
  // stop.
  Drain(true);
  _running.store(false);
}

void EventQueue::Drain(bool stopping) {
  // Takes everything queued in one step and delivers it oldest first (the back of the batch),
  // until a take finds the queue empty, so events posted meanwhile are included. A stop ends the
  // running queue's drain after the batch in hand; the stop's own drain then takes over.
  std::deque<EventPtr> batch;
  for (size_t round = 0; !stopping || round < kStopRounds; ++round) {
    if (!stopping && !_started.load()) return;
    _pending.SwapContents(batch);
    if (batch.empty()) return;
    {
      // One hold of the listener mutex per batch; a listener removed meanwhile waits for the
      // batch's end and is called for no later event.
      std::lock_guard<std::mutex> lock(_listenerMutex);
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        for (IEventListener* listener : _listeners) listener->OnEvent(*it);
      }
    }
    batch.clear();
  }
}

}  // namespace Sync
