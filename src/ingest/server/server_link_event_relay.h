#pragma once
// Carries the server links' callbacks to the brain thread: a link change becomes one brain event,
// and the messages waiting at a server become one brain event each, in arrival order. It touches
// nothing of the controller, so a callback that comes while the controller tears its links down
// is safe: once detached, no callback reaches the links or posts anything.
//
// Threads: OnLinkEvent on the links' threads; Attach and Detach on the owner's thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "brain/brain_events.h"
#include "links/double_server/json_double_server_client_interface.h"

namespace QorIngest {

class ServerLinkEventRelay {
 public:
  using Post = std::function<void(const Sync::EventPtr& event)>;

  // `post` hands an event to the brain's queue without waiting; any thread may call it.
  explicit ServerLinkEventRelay(Post post) : _post(std::move(post)) {}
  ServerLinkEventRelay(const ServerLinkEventRelay&) = delete;
  ServerLinkEventRelay& operator=(const ServerLinkEventRelay&) = delete;

  // From now on callbacks pop their messages from `links`, which must live until Detach.
  void Attach(Redundancy::IJsonDoubleServerClient* links);
  // Waits for the callbacks in flight; afterwards callbacks do nothing.
  void Detach();

  // The links callback.
  void OnLinkEvent(Redundancy::RedundancyRole server, Network::JsonMsgChanEvent event, uint32_t linkStates);

 private:
  const Post _post;
  std::mutex _mutex;
  std::condition_variable _idle;
  Redundancy::IJsonDoubleServerClient* _links = nullptr;  // guarded by _mutex
  int _inFlight = 0;               // guarded by _mutex
};

}  // namespace QorIngest
