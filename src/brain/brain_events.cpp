/*
 * Builds plain and function-carrying events as shared objects, returned through base pointers.
 */
#include "brain/brain_events.h"

namespace Sync {

EventPtr MakeEvent(int32_t id) { return std::make_shared<Event>(id); }

EventPtr MakeDoVoidFuncEvent(std::function<void()> function) {
  return std::make_shared<DoVoidFuncEvent>(std::move(function));
}

}  // namespace Sync
