#pragma once
// A JSON datagram connection under test, bound on loopback, with a raw peer as the unit it talks
// to and a recording receiver; on the manual clock when the test asks for it.

#include <memory>

#include "support/raw_unit_peer.h"
#include "support/recording_json_receiver.h"
#include "support/units_fixture.h"
#include "units/json_udp/json_udp_connect.h"
#include "units/messages/unit_msg_factory.h"

namespace units_test {

class ConnectFixture : public UnitsFixture {
 protected:
  explicit ConnectFixture(bool manualClock = false) : UnitsFixture(manualClock) {}
  ~ConnectFixture() override {
    if (_connect) _connect->Stop();
  }

  // The parameters of a unit connection to the peer.
  Network::JsonUdpConnectParams Params() {
    Network::JsonUdpConnectParams params;
    params.Receiver = &_receiver;
    params.Factory = &Network::UnitJsonMsgFactory();
    params.LocalAddr = _local;
    params.DefaultSendAddr = ToSockAddr(_peer.Local());
    return params;
  }
  void Start(const Network::JsonUdpConnectParams& params) {
    ASSERT_TRUE(_connect->Init(params).IsOk());
    ASSERT_TRUE(_connect->Start().IsOk());
  }
  fake_unit::Endpoint Connection() const { return ToEndpoint(_local); }
  Network::JsonUdpConnectStats Stats() const { return _connect->GetStatistics(); }

  RecordingJsonReceiver _receiver;
  RawUnitPeer _peer{"127.0.0.1"};
  Network::SockAddr _local = FreeLocalAddr();
  std::shared_ptr<Network::JsonUdpConnect> _connect =
      Network::JsonUdpConnect::Create(ComponentInfo{L"KestruneDevice.JsonUdpConnect"}, *_loop);
};

}  // namespace units_test
