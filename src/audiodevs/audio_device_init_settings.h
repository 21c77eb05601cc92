#pragma once
// How a device is to be opened: the common settings and, for the driver kinds that need more,
// a record of that kind. Made by the audio system for a driver type and owned by the caller;
// a device checks with the As... operations that it was given settings of its own kind.

#include <cstdint>
#include <string>
#include <vector>

#include "media/audio_format.h"

namespace media {

class AudioDeviceInitSettingsASIO;
class AudioDeviceInitSettingsKestrune;
class AudioDeviceInitSettingsEmulation;

// A run of driver channels, 0-based, both ends included.
struct ChannelRange {
  uint32_t First = 0;
  uint32_t Last = 0;

  bool operator==(const ChannelRange&) const = default;
};

class AudioDeviceInitSettings {
 public:
  AudioDeviceInitSettings() = default;
  AudioDeviceInitSettings(const AudioDeviceInitSettings&) = default;
  AudioDeviceInitSettings& operator=(const AudioDeviceInitSettings&) = default;
  // Destroyed as the kind it was made as, so the kind's fields go with it.
  virtual ~AudioDeviceInitSettings() = default;

  // The record as its kind, or null when it is another kind.
  virtual const AudioDeviceInitSettingsASIO* AsAsio() const { return nullptr; }
  virtual AudioDeviceInitSettingsASIO* AsAsio() { return nullptr; }
  virtual const AudioDeviceInitSettingsKestrune* AsKestrune() const { return nullptr; }
  virtual AudioDeviceInitSettingsKestrune* AsKestrune() { return nullptr; }
  virtual const AudioDeviceInitSettingsEmulation* AsEmulation() const { return nullptr; }
  virtual AudioDeviceInitSettingsEmulation* AsEmulation() { return nullptr; }

  std::wstring Name;             // the device to open, as in its reference
  AudioFormat Format;            // sample format, rate and channels to open it with
  uint32_t BufferSizeSamples = 0;  // the device's whole buffering, in frames
  uint32_t PeriodSizeSamples = 0;  // frames per callback
  bool ClientFlag = false;       // set by the RTP audio client and the routing driver; no device acts on it
  bool Realtime = true;          // the data thread raises itself to time-critical priority
};

class AudioDeviceInitSettingsASIO : public AudioDeviceInitSettings {
 public:
  const AudioDeviceInitSettingsASIO* AsAsio() const override { return this; }
  AudioDeviceInitSettingsASIO* AsAsio() override { return this; }

  std::vector<ChannelRange> ChannelRanges;  // the driver channels used
};

class AudioDeviceInitSettingsKestrune : public AudioDeviceInitSettings {
 public:
  const AudioDeviceInitSettingsKestrune* AsKestrune() const override { return this; }
  AudioDeviceInitSettingsKestrune* AsKestrune() override { return this; }

  uint16_t LocalPort = 0;
  uint16_t RtpPort = 0;
  std::vector<ChannelRange> ChannelRanges;
};

// The test tone of an emulation device.
struct SinGenInfo {
  uint32_t Frequency = 1000;  // Hz
  double LevelDb = 0.0;
};

class AudioDeviceInitSettingsEmulation : public AudioDeviceInitSettings {
 public:
  const AudioDeviceInitSettingsEmulation* AsEmulation() const override { return this; }
  AudioDeviceInitSettingsEmulation* AsEmulation() override { return this; }

  media::SinGenInfo SinGenInfo;  // the audio system's defaults when the record is made
};

}  // namespace media
