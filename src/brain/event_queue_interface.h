#pragma once
// The interfaces of the brain's event queue: a listener receives every event; a queue is also a
// listener (posting to it), so one queue can feed another.

#include <cstdint>
#include <functional>

#include "brain/brain_events.h"
#include "foundation/errors/err_info.h"

namespace Sync {

class IEventListener {
 public:
  virtual ~IEventListener() = default;
  virtual void OnEvent(const EventPtr& event) = 0;
};

class IEventQueue : public IEventListener {
 public:
  // Posts the event; any thread.
  void OnEvent(const EventPtr& event) override = 0;
  ~IEventQueue() override = default;
  // The kernel id of the queue thread; 0 while there is none.
  virtual uint32_t GetThreadId() const = 0;
  virtual ErrInfo Start() = 0;
  // Hands every queued event to the listeners (and those they post meanwhile, for a few rounds),
  // then ends the thread. With close set, events
  // posted afterwards are dropped until the next Start.
  virtual ErrInfo Stop(bool close) = 0;
  // With no event for `periodMs` (0: never; negative: whenever the queue runs dry) the idle
  // event goes to the listeners. Set before Start.
  virtual void SetIdleEvent(int32_t periodMs, EventPtr event) = 0;
  // The queue does not own its listeners.
  virtual ErrInfo AddListener(IEventListener* listener) = 0;
  virtual ErrInfo DelListener(IEventListener* listener) = 0;
  // Runs on the queue thread when it starts, before any event. Set before Start.
  virtual void SetThreadStartCallback(std::function<void()> callback) = 0;
};

}  // namespace Sync
