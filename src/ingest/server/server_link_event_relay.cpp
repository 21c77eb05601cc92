/*
 * Callbacks pass two gates before they reach the brain's queue. The first, under the mutex, pairs
 * the attached flag with a count of running callbacks, so that Detach can wait them out. The
 * second is an atomic flag per server that merges arrivals: of three before TakeArrivals, only the
 * first posts.
 */
#include "ingest/server/server_link_event_relay.h"

#include <memory>

#include "ingest/server/server_link_events.h"

namespace QorIngest {

void ServerLinkEventRelay::Attach() {
  std::lock_guard<std::mutex> lock(_mutex);
  _attached = true;
}

void ServerLinkEventRelay::Detach() {
  std::unique_lock<std::mutex> lock(_mutex);
  _attached = false;
  _idle.wait(lock, [this] { return _inFlight == 0; });
}

void ServerLinkEventRelay::OnLinkEvent(Redundancy::RedundancyRole server, Network::JsonMsgChanEvent event,
                                       uint32_t linkStates) {
  using Network::JsonMsgChanEvent;
  const auto index = static_cast<uint32_t>(server);
  if (index >= kServers) return;
  if (event != JsonMsgChanEvent::ConnectionState && event != JsonMsgChanEvent::IncomingMessage) return;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_attached) return;
    // Counted under the same lock as the check, so Detach either waits for this callback or makes
    // it return above.
    ++_inFlight;
  }
  // The lock is not held while posting: a callback that the links raise on the thread that
  // cleans them up must not wait for one in flight.
  if (event == JsonMsgChanEvent::ConnectionState) {
    _post(std::make_shared<Sync::DoubleServerTcpConnChangedEvent>(
        Sync::DoubleServerTcpConnChangedEventData{index, linkStates}));
  } else {
    PostArrivalsEvent(index);
  }
  std::lock_guard<std::mutex> lock(_mutex);
  // Notified under the lock, so Detach cannot return while this callback still uses the condition
  // variable.
  if (--_inFlight == 0) _idle.notify_all();
}

void ServerLinkEventRelay::TakeArrivals(uint32_t server) {
  if (server < kServers) _arrivalsPosted[server].store(false);
}

void ServerLinkEventRelay::PostArrivals(uint32_t server) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_attached) return;
  }
  PostArrivalsEvent(server);
}

void ServerLinkEventRelay::PostArrivalsEvent(uint32_t server) {
  // The exchange tests and sets in one step: if both threads come here together, one reads false
  // and posts.
  if (server >= kServers || _arrivalsPosted[server].exchange(true)) return;
  _post(std::make_shared<Sync::DoubleServerTcpMessageEvent>(Sync::DoubleServerTcpMessageEventData{server}));
}

}  // namespace QorIngest
