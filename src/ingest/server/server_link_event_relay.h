#pragma once
// Carries the server links' callbacks to the brain thread: a link change becomes one brain event,
// and arrivals at a server become one brain event that the brain answers by popping the server's
// waiting messages. While such an event waits to be handled no other is posted for that server,
// so however fast a server sends, the brain's queue holds at most one of them per server; the
// messages wait in the links (which bound them). It touches nothing of the controller, so a
// callback that comes while the controller tears its links down is safe: once detached, no
// callback posts anything.
//
// Threads: OnLinkEvent on the links' threads; Attach and Detach on the owner's thread; TakeArrivals
// and PostArrivals on the brain thread.

#include <atomic>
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

  // From now on callbacks post events.
  void Attach();
  // Waits for the callbacks in flight; afterwards callbacks do nothing.
  void Detach();

  // The links callback.
  void OnLinkEvent(Redundancy::RedundancyRole server, Network::JsonMsgChanEvent event, uint32_t linkStates);
  // The brain takes the server's arrivals event (before it pops): an arrival after this posts
  // a new one.
  void TakeArrivals(uint32_t server);
  // Posts the server's arrivals event unless one waits or the relay is detached: messages remain
  // after the brain's batch, and go behind the events posted meanwhile.
  void PostArrivals(uint32_t server);

 private:
  static constexpr uint32_t kServers = 2;

  // Posts unless one waits.
  void PostArrivalsEvent(uint32_t server);

  const Post _post;
  std::mutex _mutex;
  std::condition_variable _idle;
  bool _attached = false;  // guarded by _mutex
  int _inFlight = 0;       // guarded by _mutex
  // An arrivals event of the server is posted and not yet taken.
  std::atomic<bool> _arrivalsPosted[kServers] = {false, false};
};

}  // namespace QorIngest
