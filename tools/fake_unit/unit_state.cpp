/*
 * Answers the controller's get messages from the unit's state and applies its set messages to that
 * state. AnswerTo only reads and builds JSON, ApplySet only changes the state, and neither sends,
 * locks or touches the audio streams. SizeFor must have sized the per-input lists first, because
 * ApplySet never grows them. The size deltas distort answers alone, so the stored state stays as
 * it was set.
 */
#include "unit_state.h"

namespace fake_unit {
namespace {

constexpr int32_t kDefaultFmFreq = 100500;

// `items` as a JSON array, with `delta` entries more (copies of the last, or a default) or fewer.
template <typename T, typename ToJson>
nlohmann::json ListOf(const std::vector<T>& items, int delta, const T& filler, ToJson toJson) {
  // Starts as an array so that an empty list is sent as [] and not as null.
  nlohmann::json list = nlohmann::json::array();
  // Signed, so that a delta larger than the list gives a negative size and an empty array. Two
  // items with delta -1 give one entry, and with +1 a third made from the filler.
  const long size = static_cast<long>(items.size()) + delta;
  for (long i = 0; i < size; ++i) {
    list.push_back(toJson(i < static_cast<long>(items.size()) ? items[static_cast<size_t>(i)] : filler));
  }
  return list;
}

// A key without an entry means a delta of 0, the list's true length.
int Delta(const std::map<std::string, int>& deltas, const std::string& key) {
  const auto found = deltas.find(key);
  return found == deltas.end() ? 0 : found->second;
}

// Picks one field out of every tuner, so the answer holds parallel lists in which index i is the
// same tuner. As each key has its own delta, one list can be made longer or shorter than its
// neighbours.
template <typename Field>
nlohmann::json QualityList(const UnitState& state, const std::map<std::string, int>& deltas, const std::string& key,
                           Field field) {
  return ListOf(state.quality, Delta(deltas, key), TunerQuality{}, [field](const TunerQuality& q) { return q.*field; });
}

template <typename Field>
nlohmann::json RdsList(const UnitState& state, const std::map<std::string, int>& deltas, const std::string& key,
                       Field field) {
  return ListOf(state.rds, Delta(deltas, key), RdsInfo{}, [field](const RdsInfo& r) { return r.*field; });
}

// An empty text or a frequency of 0 counts as not set and is left out. A setting with nothing set
// becomes {}, which still holds the input's place in the list.
nlohmann::json SettingJson(const InputSetting& setting) {
  nlohmann::json object = nlohmann::json::object();
  if (!setting.select.empty()) object["select"] = setting.select;
  if (!setting.gain.empty()) object["gain"] = setting.gain;
  if (setting.freq != 0) object["freq"] = setting.freq;
  return object;
}

// The type is tested first, so the conversion sees only unsigned numbers. Negative numbers and
// fractions are refused.
bool IsUnsigned32(const nlohmann::json& value) { return value.is_number_unsigned() && value.get<uint64_t>() <= UINT32_MAX; }

}  // namespace

// Keeps the five lists at one length, with index i meaning input i in each. Entries that exist
// already keep their values, and new tuners start at the default frequency.
void UnitState::SizeFor(uint32_t inputs) {
  settings.resize(inputs);
  routes.resize(inputs);
  fmFreq.resize(inputs, kDefaultFmFreq);
  quality.resize(inputs);
  rds.resize(inputs);
}

nlohmann::json StateMessage(const UnitState& state) {
  // "inputs" is created as an array here so that a unit without inputs still reports a list.
  nlohmann::json message{{"msg", "state"}, {"device_freq", state.sampleRate}, {"inputs", nlohmann::json::array()}};
  for (const InputSetting& setting : state.settings) message["inputs"].push_back(SettingJson(setting));
  return message;
}

nlohmann::json BypassMessage(const UnitState& state) {
  return {{"msg", "bypass"}, {"bypass", state.bypass ? "on" : "off"}};
}

nlohmann::json FmFreqMessage(const UnitState& state, const std::map<std::string, int>& listSizeDelta) {
  return {{"msg", "fm_freq"},
          {"freq", ListOf(state.fmFreq, Delta(listSizeDelta, "freq"), kDefaultFmFreq, [](int32_t f) { return f; })}};
}

// Gives none for any type it does not know, set messages included. The deltas affect only the
// frequency, quality and RDS lists.
std::optional<nlohmann::json> AnswerTo(const std::string& type, const UnitDescription& description,
                                       const UnitState& state, const std::map<std::string, int>& listSizeDelta) {
  // A search and a direct question get the same answer.
  if (type == "dev_find" || type == "get_dev_info") {
    return nlohmann::json{{"msg", "dev_info"},
                          {"unit_id", description.unitId},
                          {"unit_type", description.unitType},
                          {"hardware", description.hardware},
                          {"firmware", description.firmware},
                          {"software", description.software},
                          {"audio_protocol", description.audioProtocol},
                          {"control_protocol", description.controlProtocol},
                          {"rtp_port", description.rtpPort},
                          {"inputs", description.inputs},
                          {"outputs", description.outputs}};
  }
  if (type == "get_state") return StateMessage(state);
  if (type == "get_inputs") {
    nlohmann::json message{{"msg", "inputs"}, {"inputs", nlohmann::json::array()}};
    // A route stored as "off" is reported as an empty text; any other text goes back as it was
    // set.
    for (const std::string& route : state.routes) message["inputs"].push_back(route == "off" ? "" : route);
    return message;
  }
  if (type == "get_fm_freq") return FmFreqMessage(state, listSizeDelta);
  if (type == "get_fm_quality") {
    return nlohmann::json{{"msg", "fm_quality"},
                          {"rssi", QualityList(state, listSizeDelta, "rssi", &TunerQuality::rssi)},
                          {"snr", QualityList(state, listSizeDelta, "snr", &TunerQuality::snr)},
                          {"multipath", QualityList(state, listSizeDelta, "multipath", &TunerQuality::multipath)},
                          {"pilot", QualityList(state, listSizeDelta, "pilot", &TunerQuality::pilot)},
                          {"valid", QualityList(state, listSizeDelta, "valid", &TunerQuality::valid)}};
  }
  if (type == "get_rds_data") {
    return nlohmann::json{{"msg", "rds_data"},
                          {"psrv", RdsList(state, listSizeDelta, "psrv", &RdsInfo::psrv)},
                          {"text", RdsList(state, listSizeDelta, "text", &RdsInfo::text)},
                          {"time", RdsList(state, listSizeDelta, "time", &RdsInfo::time)}};
  }
  if (type == "get_bypass") return BypassMessage(state);
  return std::nullopt;
}

// The result tells whether the type was a known set message, not whether anything changed: one
// with missing or malformed members still returns true. "msg" must be text if present, as
// DecodeDatagram ensures, because value() throws on another type.
bool ApplySet(const nlohmann::json& message, UnitState& state) {
  const std::string type = message.value("msg", "");
  if (type == "set_state") {
    // Applied on its own, so a usable rate takes effect even if "inputs" is missing or no array.
    if (const auto freq = message.find("device_freq"); freq != message.end() && IsUnsigned32(*freq)) {
      state.sampleRate = freq->get<uint32_t>();
    }
    const auto inputs = message.find("inputs");
    if (inputs == message.end() || !inputs->is_array()) return true;
    // Stops at the shorter of the two lists: surplus entries are ignored, and inputs beyond the
    // message keep their settings.
    for (size_t i = 0; i < inputs->size() && i < state.settings.size(); ++i) {
      const nlohmann::json& entry = (*inputs)[i];
      // An entry such as null skips its input without shifting the ones behind it.
      if (!entry.is_object()) continue;
      InputSetting& setting = state.settings[i];
      // Each member is optional, so {"gain": "x"} changes the gain and leaves the other two. An
      // empty text is stored and thereby clears the setting, as SettingJson then leaves it out.
      if (const auto select = entry.find("select"); select != entry.end() && select->is_string()) setting.select = *select;
      if (const auto gain = entry.find("gain"); gain != entry.end() && gain->is_string()) setting.gain = *gain;
      if (const auto freq = entry.find("freq"); freq != entry.end() && IsUnsigned32(*freq)) setting.freq = *freq;
    }
    return true;
  }
  if (type == "set_inputs") {
    const auto inputs = message.find("inputs");
    if (inputs == message.end() || !inputs->is_array()) return true;
    for (size_t i = 0; i < inputs->size() && i < state.routes.size(); ++i) {
      // With ["off", null] the first input is switched off and the second keeps its route.
      if ((*inputs)[i].is_string()) state.routes[i] = (*inputs)[i].get<std::string>();
    }
    return true;
  }
  if (type == "set_fm_freq") {
    const auto freq = message.find("freq");
    if (freq == message.end() || !freq->is_array()) return true;
    for (size_t i = 0; i < freq->size() && i < state.fmFreq.size(); ++i) {
      // Accepts signed and unsigned whole numbers, so 100500 is taken, while 100500.0 or text
      // leaves the tuner as it is.
      if ((*freq)[i].is_number_integer()) state.fmFreq[i] = (*freq)[i].get<int32_t>();
    }
    return true;
  }
  if (type == "set_bypass") {
    // Read as plain JSON so that a value of another type compares unequal instead of throwing.
    // Everything but the text "on" turns bypass off, a missing member included.
    state.bypass = message.value("bypass", nlohmann::json()) == "on";
    return true;
  }
  // An unknown type leaves the state untouched.
  return false;
}

}  // namespace fake_unit
