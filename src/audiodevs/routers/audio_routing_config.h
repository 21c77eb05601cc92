#pragma once
// What one routing driver is made from: the physical device's channels, rate and block size,
// which routing devices its two routers offer and how their channels map onto the physical
// channels. Plain values; the audio system keeps the list its Init was given.

#include <cstdint>
#include <string>
#include <vector>

#include "audiodevs/audio_device_enums.h"

namespace media {

// One channel of a routing device taken from (capture) or added into (playback) one physical
// channel, both 0-based.
struct RouteEntry {
  uint32_t DeviceChannel = 0;
  uint32_t PhysicalChannel = 0;
  float Gain = 1.0f;  // linear

  bool operator==(const RouteEntry&) const = default;
};

// A routing device: its name, its channels and their routes.
struct RoutingDeviceInfo {
  std::wstring Name;
  std::vector<RouteEntry> Routes;
  uint32_t NumChannels = 0;

  bool operator==(const RoutingDeviceInfo&) const = default;
};

// Which routing devices a router offers: the built-in sets over every physical channel and
// devices of the configuration's own (which replace a built-in device of the same name).
struct AudioRoutingConfig {
  bool Bypass = false;  // one device over all physical channels
  bool Mono = false;    // one device per physical channel
  bool Stereo = false;  // one device per pair of physical channels
  std::vector<RoutingDeviceInfo> CustomDevices;
};

struct AudioRoutingDriverConfig {
  uint32_t NumChannels = 0;        // of the physical device
  uint32_t SampleRate = 0;         // Hz
  uint32_t PeriodSizeSamples = 0;  // frames per block
  uint32_t BufferSizeSamples = 0;  // frames of the physical device's buffer
  // Undefined: no physical device, a clock of the driver's own loops playback back to capture.
  AudioDeviceDirection PhysicalDirection = AudioDeviceDirection::Undefined;
  AudioRoutingConfig PlaybackRouting;
  AudioRoutingConfig CaptureRouting;
  std::wstring PhysicalDeviceName;
  std::wstring Name;  // the driver's name, the prefix of every built-in routing device name
  // The physical stream carries channel-tagged 32-bit words at four times the rate with a
  // quarter of the channels.
  bool ChannelTagged = false;
};

}  // namespace media
