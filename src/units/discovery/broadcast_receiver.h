#pragma once
// One adapter address's part of a unit search: an acknowledged JSON datagram connection bound to
// the address and the discovery port sends one "dev_find" to the network's directed broadcast
// address and collects the "dev_info" answers for 2 seconds. Lives on the stack of its
// adapter's thread; the answers arrive on its connection's worker.

#include <mutex>
#include <vector>

#include "net/loop/net_manager_interface.h"
#include "net/sock_addr.h"
#include "units/controllers/device_records.h"
#include "units/json_udp/json_udp_receiver.h"

namespace Kestrune {

// The port units listen on for "dev_find" and searches send from.
inline constexpr uint16_t kDiscoveryPort = 15001;
// How long a search collects answers.
inline constexpr uint64_t kDiscoveryMs = 2000;
// The most answers one address's search keeps: far more units than one network holds, while a
// host that floods the search port with answers for its 2 seconds cannot grow the list further.
inline constexpr size_t kMaxSearchAnswers = 1024;

class BroadcastReceiver final : public Network::IJsonUdpReceiver {
 public:
  // `local`: the adapter address with the discovery port; `broadcast`: its network's directed
  // broadcast address with the discovery port.
  BroadcastReceiver(const Network::SockAddr& local, const Network::SockAddr& broadcast)
      : _local(local), _broadcast(broadcast) {}

  // Searches from the local address on `loop` (which outlives the call) and fills `found` with
  // the answers in their order of arrival. An error of the connection's set-up or of the send
  // ends the search at once.
  ErrInfo FindActiveDevices(std::vector<DeviceInfoEx>& found, Network::INetManager& loop);

  void OnAck(Network::IJsonUdpManager* /*source*/, const Network::JsonMsgPtr& /*message*/) override {}
  // Collects a "dev_info" while fewer than kMaxSearchAnswers are collected (later ones are
  // counted, and the search names their count in one line); ignores every other message.
  void OnMessage(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message,
                 const Network::SockAddr& from) override;
  void OnError(Network::IJsonUdpManager* /*source*/, ErrInfo /*error*/) override {}

 private:
  const Network::SockAddr _local;
  const Network::SockAddr _broadcast;
  std::mutex _mutex;  // guards _found between the worker and the final copy
  std::vector<DeviceInfoEx> _found;
  size_t _dropped = 0;  // answers beyond kMaxSearchAnswers, under _mutex
};

}  // namespace Kestrune
