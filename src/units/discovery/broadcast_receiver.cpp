/*
 * Runs one search on the calling thread: FindActiveDevices makes this object the receiver of a
 * connection, sends the request and sleeps, while OnMessage appends each answering unit to _found
 * on the connection's worker. _mutex guards the list and the count of dropped answers. Neither is
 * reset, so one object serves one search.
 */
#include "units/discovery/broadcast_receiver.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/time/clock.h"
#include "units/json_udp/json_udp_connect.h"
#include "units/messages/unit_description_msgs.h"
#include "units/messages/unit_msg_factory.h"
#include "units/messages/unit_requests.h"

namespace Kestrune {

ErrInfo BroadcastReceiver::FindActiveDevices(std::vector<DeviceInfoEx>& found, Network::INetManager& loop) {
  ErrInfo result = ERR_INFO("Kestrune::BroadcastReceiver::FindActiveDevices");
  std::shared_ptr<Network::JsonUdpConnect> connection =
      Network::JsonUdpConnect::Create(ComponentInfo{L"BroadcastReceiver.JsonUdpConnect"}, loop);
  if (connection == nullptr) return result.SetTextCStr(L"Can not create JsonUdpConnect");

  Network::JsonUdpConnectParams params;
  params.Receiver = this;
  params.Factory = &Network::UnitJsonMsgFactory();
  params.LocalAddr = _local;
  params.Broadcast = true;
  // As on the units' first platform: the address binds beside a wildcard socket of the port.
  params.ReuseAddress = true;
  // `step` keeps the first failure and skips what follows, but Stop runs on every path; after a
  // failure `found` is left as it was.
  ErrInfo step = connection->Init(params);
  if (step.IsOk()) step = connection->Start();
  // SendDirect bypasses the send queue, so the request goes out once and is not resent for want of
  // an "ack".
  if (step.IsOk()) step = connection->SendDirect(std::make_shared<Network::JsonMsgDevFind>(), _broadcast);
  if (step.IsOk()) foundation::CurrentClock().SleepForMs(kDiscoveryMs);
  // Stopping joins the worker: no answer comes after this.
  connection->Stop();
  connection.reset();
  if (!step.IsOk()) return step;
  std::lock_guard<std::mutex> lock(_mutex);
  found = _found;
  if (_dropped != 0) {
    if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) {
      log->Write(FormatWString(L"BroadcastReceiver: search from %ls kept the first %zu answers, %zu more dropped",
                               _local.ToString().c_str(), kMaxSearchAnswers, _dropped),
                 0);
    }
  }
  return result;
}

void BroadcastReceiver::OnMessage(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message,
                                  const Network::SockAddr& from) {
  const auto* answer = dynamic_cast<const Network::JsonMsgDevInfo*>(message.get());
  if (answer == nullptr) return;
  DeviceInfoEx unit;
  // Assigns only the DeviceInfo part of the record; the two addresses come from the connection and
  // the datagram.
  static_cast<DeviceInfo&>(unit) = DescribeUnit(*answer);
  unit.LocalAddress = source->GetLocalAddr();
  unit.UnitAddress = from;
  std::lock_guard<std::mutex> lock(_mutex);
  // With 1024 units kept, the next answer only raises _dropped.
  if (_found.size() >= kMaxSearchAnswers) {
    ++_dropped;
    return;
  }
  _found.push_back(std::move(unit));
}

}  // namespace Kestrune
