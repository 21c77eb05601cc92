/*
 * Turns a unit's own description into the bounded record that the controllers work with.
 */
#include "units/controllers/device_records.h"

#include <algorithm>

#include "units/controllers/unit_types.h"
#include "units/messages/unit_description_msgs.h"

namespace Kestrune {

DeviceInfo DescribeUnit(const Network::JsonMsgDevInfo& message) {
  DeviceInfo info;
  info.TypeCode = UnitTypeFromName(message.UnitType);
  info.UnitId = message.UnitId;
  info.Hardware = message.Hardware;
  info.Firmware = message.Firmware;
  info.Software = message.Software;
  info.AudioProtocol = message.AudioProtocol;
  info.ControlProtocol = message.ControlProtocol;
  // Keeps the low 16 bits: a reported 70000 becomes 4464.
  info.RtpPort = static_cast<uint16_t>(message.RtpPort & 0xFFFF);
  // Every stream gets sockets, buffers and a "set_inputs" entry: a unit's count is bounded here.
  info.Inputs = std::min(message.Inputs, kMaxUnitStreams);
  info.Outputs = std::min(message.Outputs, kMaxUnitStreams);
  // A KM210 starts at 0 because its rate comes later with "state"; DeviceBase::Start refuses any
  // rate but 48000 and 44100.
  info.SampleRate = info.TypeCode != static_cast<int32_t>(UnitTypeCode::KM210) ? 48000 : 0;
  return info;
}

}  // namespace Kestrune
