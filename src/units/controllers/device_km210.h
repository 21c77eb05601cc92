#pragma once
// The controller of a KM210: an analog or AES input with its gain and rate, and (from control
// protocol 2 on) a bypass, kept as the unit last reported them ("state", "bypass").

#include <cstdint>

#include "units/controllers/device_base.h"
#include "units/messages/unit_bypass_msgs.h"

namespace Kestrune {

class DeviceKm210 final : public DeviceBase, public IDeviceKm210 {
 public:
  DeviceKm210(Network::INetManager& jsonLoop, Network::INetManager& rtpLoop);
  ~DeviceKm210() override;

  int32_t GetModelTypeCode() const override { return static_cast<int32_t>(UnitTypeCode::KM210); }
  IDeviceKm210* AsKm210() override { return this; }

  bool SetDeviceFreq(uint32_t frequency) override;
  bool GetInputState(int32_t& select, int32_t& gain, uint32_t& frequency, bool refresh) override;
  bool SetInput(int32_t select, int32_t gain) override;
  bool GetBypass(Km210BypassState& state, bool refresh) override;
  bool SetBypass(bool on) override;

  // "get_state" or "get_bypass", acknowledged; with the wait, until the unit's answer came.
  ErrInfo SendMsgGetState(bool waitForAnswer);
  ErrInfo SendMsgGetBypass(bool waitForAnswer);

  // Takes "bypass", then the base's messages.
  void OnMessage(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message,
                 const Network::SockAddr& from) override;

 protected:
  // The bypass is asked for from control protocol 2 on.
  void OnConnected() override;
  void OnClosed() override;
  // The base's rate, then the first input's setting; a "state" without inputs is logged and
  // changes nothing else.
  void OnState(const Network::JsonMsgState& message, const Network::SockAddr& from) override;

 private:
  void OnBypass(const Network::JsonMsgBypass& message, const Network::SockAddr& from);

  // Under the state lock.
  struct Cache {
    int32_t InputSelect = 0;  // 0 analog, 1 AES
    uint32_t InputFreq = 48000;
    int32_t AnalogGain = 0;   // 0 is +4 dBu, 1 is -10 dBu
    Km210BypassState Bypass = Km210BypassState::NotSupported;
    uint32_t LastBypassId = 0;
    uint32_t LastStateId = 0;
  };
  Cache _cache;
  RepeatLimiter _bypassLines;
  RepeatLimiter _stateLines;
  RepeatLimiter _emptyStateLines;
};

}  // namespace Kestrune
