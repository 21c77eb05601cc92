#pragma once
// The controller of a KM4: the base alone. Its rate is always 48000 Hz, so it is never asked for
// its state; its unit listens for control on port 8000.

#include "units/controllers/device_base.h"

namespace Kestrune {

class DeviceKm4 final : public DeviceBase, public IDeviceKm4 {
 public:
  DeviceKm4(Network::INetManager& jsonLoop, Network::INetManager& rtpLoop) : DeviceBase(jsonLoop, rtpLoop) {}
  ~DeviceKm4() override { Close(); }

  int32_t GetModelTypeCode() const override { return static_cast<int32_t>(UnitTypeCode::KM4); }
  IDeviceKm4* AsKm4() override { return this; }

 protected:
  void OnConnected() override {}
  void OnClosed() override {}
};

}  // namespace Kestrune
