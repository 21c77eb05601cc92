#pragma once
// The records of the unit control: what a unit says of itself ("dev_info"), what discovery adds
// (where it was heard), and what a unit audio device hands a controller to connect and to start
// the audio. Plain values.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/json_msg/json_msg.h"
#include "net/sock_addr.h"

namespace Network {
class JsonMsgDevInfo;
}

namespace Kestrune {

// Inputs and outputs a unit may report; a larger count is taken as this many.
inline constexpr uint32_t kMaxUnitStreams = 64;
// Samples per channel in each RTP packet of a unit, every model.
inline constexpr uint32_t kUnitFrameSamples = 192;

// The description of one unit.
struct DeviceInfo {
  int32_t TypeCode = 0;       // UnitTypeCode, from "unit_type"
  std::wstring UnitId;        // empty until a matching "dev_info" was taken
  uint32_t Hardware = 0;
  uint32_t Firmware = 0;
  uint32_t Software = 0;
  uint32_t AudioProtocol = 0;    // below 2: payload types 72/74; from 2 on 100/101
  uint32_t ControlProtocol = 0;  // from 2 on a KM210 has a bypass
  uint16_t RtpPort = 0;          // output i is received at RtpPort + 2i
  uint32_t Inputs = 0;           // stereo RTP streams from the unit
  uint32_t Outputs = 0;          // stereo RTP streams to the unit
  uint32_t SampleRate = 0;       // Hz; 48000 for every model but the KM210, whose "state" tells

  bool operator==(const DeviceInfo&) const = default;
};

// A unit as discovery found it.
struct DeviceInfoEx : DeviceInfo {
  Network::SockAddr LocalAddress;  // the local adapter address (port 15001) that heard the unit
  Network::SockAddr UnitAddress;   // where the unit's "dev_info" came from

  bool operator==(const DeviceInfoEx&) const = default;
};

// The description a "dev_info" gives: every number taken as it came but the RTP port (its low
// 16 bits) and the stream counts (at most kMaxUnitStreams); the sample rate 48000 for a model
// other than the KM210, else 0.
DeviceInfo DescribeUnit(const Network::JsonMsgDevInfo& message);

// How a controller connects to its unit.
struct DeviceSettings {
  std::wstring UnitAddress;   // a dotted IPv4 address, without port
  uint16_t UnitPort = 15001;  // the unit's control port
  std::wstring LocalAddress;  // the local address to bind; empty: any
  uint16_t LocalPort = 0;     // 0: any
  // Every message from the unit, after the controller has taken it; on the connection's worker.
  std::function<void(const Network::JsonMsgPtr& message)> Callback;
};

// One channel pointer per audio channel of every stream (stream i owns channels 2i and 2i + 1),
// each to kUnitFrameSamples 32-bit float samples, or null.
using ChannelBuffers = std::vector<float*>;

// How a controller runs the audio. The callback runs once per audio tick on the RTP loop's
// service thread and must not call the controller's Start, Stop or Close.
struct DeviceAudioParams {
  // Capture buffers hold the received audio; the callback fills the playback buffers, or with
  // OwnPlaybackBuffers false points their slots at its own samples (a null slot sends silence).
  using AudioCallback = std::function<void(ChannelBuffers& capture, ChannelBuffers& playback, uint32_t frames)>;

  uint16_t RtpBasePort = 0;  // input i is received at RtpBasePort + 2 + 2i
  uint32_t BufferFrames = 20;  // the receive window, in unit packets
  uint32_t PeriodFrames = 10;  // where the first packet after a lock lands in it
  AudioCallback Callback;
  // True: the controller owns the playback samples. False: the callback supplies the slots on
  // every tick and the controller clears them after sending.
  bool OwnPlaybackBuffers = true;
};

}  // namespace Kestrune
