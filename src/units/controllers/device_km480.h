#pragma once
// The controller of a KM480: one FM tuner per unit input, whose frequencies, reception quality
// and RDS texts it keeps as the unit last reported them ("fm_freq", "fm_quality", "rds_data").

#include <cstdint>
#include <vector>

#include "units/controllers/device_base.h"

namespace Kestrune {

class DeviceKm480 final : public DeviceBase, public IDeviceKm480 {
 public:
  // A tuner's frequency until the unit tells another, in the unit's own unit.
  static constexpr int32_t kDefaultFmFreq = 100500;

  DeviceKm480(Network::INetManager& jsonLoop, Network::INetManager& rtpLoop);
  ~DeviceKm480() override;

  int32_t GetModelTypeCode() const override { return static_cast<int32_t>(UnitTypeCode::KM480); }
  IDeviceKm480* AsKm480() override { return this; }

  bool GetFmFreq(std::vector<int32_t>& frequencies, bool refresh) override;
  bool SetFmFreq(const std::vector<int32_t>& frequencies) override;
  bool GetFmQuality(std::vector<FmTunerQuality>& quality, bool refresh) override;
  bool GetRdsData(std::vector<RdsInfo>& rds, bool refresh) override;

  // The request, acknowledged; with the wait, until the unit's answer came.
  ErrInfo SendMsgGetFmFreq(bool waitForAnswer);
  ErrInfo SendMsgGetFmQuality(bool waitForAnswer);
  ErrInfo SendMsgGetRdsData(bool waitForAnswer);

  // Takes the tuner lists whose sizes match the tuners (others are logged and dropped), then
  // the base's messages.
  void OnMessage(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message,
                 const Network::SockAddr& from) override;

 protected:
  // Sizes the lists to the inputs and asks for all three.
  void OnConnected() override;
  void OnClosed() override;

 private:
  // Under the state lock.
  struct Tuners {
    std::vector<int32_t> Freq;
    std::vector<FmTunerQuality> Quality;
    std::vector<RdsInfo> Rds;
    uint32_t LastFreqId = 0;
    uint32_t LastQualityId = 0;
    uint32_t LastRdsId = 0;
  };
  Tuners _tuners;
  RepeatLimiter _freqSizeLines;
  RepeatLimiter _qualitySizeLines;
  RepeatLimiter _rdsSizeLines;
};

}  // namespace Kestrune
