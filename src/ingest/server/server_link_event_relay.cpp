#include "ingest/server/server_link_event_relay.h"

#include <memory>

#include "ingest/server/server_link_events.h"

namespace QorIngest {

void ServerLinkEventRelay::Attach(Redundancy::IJsonDoubleServerClient* links) {
  std::lock_guard<std::mutex> lock(_mutex);
  _links = links;
}

void ServerLinkEventRelay::Detach() {
  std::unique_lock<std::mutex> lock(_mutex);
  _links = nullptr;
  _idle.wait(lock, [this] { return _inFlight == 0; });
}

void ServerLinkEventRelay::OnLinkEvent(Redundancy::RedundancyRole server, Network::JsonMsgChanEvent event,
                                       uint32_t linkStates) {
  using Network::JsonMsgChanEvent;
  if (event != JsonMsgChanEvent::ConnectionState && event != JsonMsgChanEvent::IncomingMessage) return;
  Redundancy::IJsonDoubleServerClient* links = nullptr;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_links == nullptr) return;
    links = _links;
    ++_inFlight;
  }
  // The lock is not held while the links run: a callback that the links raise on the thread that
  // cleans them up must not wait for one that waits for the links.
  const auto index = static_cast<uint32_t>(server);
  if (event == JsonMsgChanEvent::ConnectionState) {
    _post(std::make_shared<Sync::DoubleServerTcpConnChangedEvent>(
        Sync::DoubleServerTcpConnChangedEventData{index, linkStates}));
  } else {
    while (Network::JsonMsgPtr message = links->PopIncoming(server)) {
      _post(std::make_shared<Sync::DoubleServerTcpMessageEvent>(
          Sync::DoubleServerTcpMessageEventData{index, std::move(message)}));
    }
  }
  std::lock_guard<std::mutex> lock(_mutex);
  if (--_inFlight == 0) _idle.notify_all();
}

}  // namespace QorIngest
