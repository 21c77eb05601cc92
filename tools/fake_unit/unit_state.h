#pragma once
// What a fake unit is and holds: its description (the "dev_info" answer) and its state table,
// which the get_* requests read and the set_* requests change, as the unit's own JSON.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_unit {

struct UnitDescription {
  std::string unitId = "FAKE-UNIT-0001";
  std::string unitType = "KM210";  // "KM210", "KM480", "KM4", or anything a test wants
  uint32_t hardware = 1;
  uint32_t firmware = 1;
  uint32_t software = 1;
  uint32_t audioProtocol = 1;      // below 2: payload types 72/74 with the marker bit; else 100/101
  uint32_t controlProtocol = 2;
  uint16_t rtpPort = 0;            // output i is heard at rtpPort + 2i; 0: a free run of ports
  uint32_t inputs = 1;             // stereo streams the unit sends
  uint32_t outputs = 1;            // stereo streams the unit receives
};

// One input's setting, in the wire texts: select "aes"/"analog", gain "-10dBu"/"+4dBu"; empty
// and 0 for not given.
struct InputSetting {
  std::string select = "analog";
  std::string gain = "+4dBu";
  uint32_t freq = 48000;
};

struct TunerQuality {
  int32_t rssi = 40, snr = 30, multipath = 2, pilot = 1, valid = 1;
};

struct RdsInfo {
  std::string psrv = "FAKE FM", text = "fake radio text", time = "12:00";
};

struct UnitState {
  uint32_t sampleRate = 48000;          // "device_freq"
  std::vector<InputSetting> settings;   // one per input
  std::vector<std::string> routes;      // one per input: "", "off" or "a.b.c.d:port"
  bool bypass = false;
  std::vector<int32_t> fmFreq;          // one per input (tuner)
  std::vector<TunerQuality> quality;
  std::vector<RdsInfo> rds;

  // Sizes every per-input list to `inputs`, filling new entries with their defaults (tuners at
  // 100500).
  void SizeFor(uint32_t inputs);
};

// The answer to a request, without "msg_id" (the unit adds its own): "dev_info" to "dev_find" and
// "get_dev_info", "state", "inputs", "fm_freq", "fm_quality", "rds_data", "bypass" to their
// get_*; none for any other type. `listSizeDelta` adds (or, negative, removes) entries of the
// named lists ("freq", "rssi", ..., "psrv", "text", "time") to play a unit that gets them wrong.
std::optional<nlohmann::json> AnswerTo(const std::string& type, const UnitDescription& description,
                                       const UnitState& state, const std::map<std::string, int>& listSizeDelta = {});

// The unsolicited forms of the same messages.
nlohmann::json StateMessage(const UnitState& state);
nlohmann::json BypassMessage(const UnitState& state);
nlohmann::json FmFreqMessage(const UnitState& state, const std::map<std::string, int>& listSizeDelta = {});

// Applies "set_state", "set_inputs", "set_fm_freq" or "set_bypass"; true when the message was one
// of them. Values the unit cannot take are ignored, as a unit would.
bool ApplySet(const nlohmann::json& message, UnitState& state);

}  // namespace fake_unit
