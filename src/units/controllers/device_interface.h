#pragma once
// The controller of one network audio unit as its users see it (the unit audio device): connect,
// describe, start and stop the unit's RTP audio; and the interfaces of the three models. The
// operations run on the caller's thread and block for the unit's answers (up to 2000 ms for an
// acknowledgement and 2000 ms for an answer each); the getters return copies and never block
// for long. A controller is made by CreateDevice and owned by its caller.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "units/controllers/device_records.h"
#include "units/controllers/unit_types.h"

namespace Network {
class INetManager;
}

namespace Kestrune {

class IDeviceKm210;
class IDeviceKm480;
class IDeviceKm4;

class IDevice {
 public:
  IDevice() = default;
  IDevice(const IDevice&) = delete;
  IDevice& operator=(const IDevice&) = delete;
  // Closes: a connected unit gets every input switched off.
  virtual ~IDevice() = default;

  // Connects to the unit and learns its description (and, but for the KM4, its state):
  // Disconnected to Connected. A failure leaves the controller Disconnected without connection.
  virtual ErrInfo Init(const DeviceSettings& settings) = 0;
  // Stops the audio and ends the connection from any state: back to Disconnected.
  virtual void Close() = 0;
  // Starts the unit's RTP audio: Connected to RtpActive. A failure leaves it Connected, the
  // unit's inputs switched off.
  virtual ErrInfo Start(const DeviceAudioParams& params) = 0;
  // RtpActive: stops the audio and switches the unit's inputs off; back to Connected. Nothing in
  // another state. Waits for an audio tick in progress; never call it from one.
  virtual void Stop() = 0;
  // Returns once an audio tick in progress has ended. A caller that has stopped handing the
  // ticks its buffers then knows none reads them any more. Never call it from a tick.
  virtual void AwaitTick() = 0;

  // The UnitTypeCode of the controller's class.
  virtual int32_t GetModelTypeCode() const = 0;
  virtual UnitState GetState() const = 0;
  virtual std::wstring GetUnitId() const = 0;
  virtual DeviceInfo GetDeviceInfo() const = 0;
  virtual uint32_t GetInputCount() const = 0;
  virtual uint32_t GetOutputCount() const = 0;
  // Samples per channel of one unit packet: kUnitFrameSamples.
  virtual uint32_t GetFrameSamples() const = 0;
  virtual uint32_t GetSampleRate() const = 0;

  // The model's own interface, or null for another model.
  virtual IDeviceKm210* AsKm210() { return nullptr; }
  virtual IDeviceKm480* AsKm480() { return nullptr; }
  virtual IDeviceKm4* AsKm4() { return nullptr; }
};

// The KM210's bypass, as far as the controller knows it.
enum class Km210BypassState : int32_t {
  NotSupported = 0,  // a unit below control protocol 2
  Requested = 1,     // asked at connect, no answer yet
  Off = 2,
  On = 3,
};

// A KM210: analog or AES input with its gain and rate, and a bypass. Every operation answers
// true on success; a refresh asks the unit first.
class IDeviceKm210 {
 public:
  virtual ~IDeviceKm210() = default;
  // Asks the unit to run at `frequency` Hz; true once its next "state" has come.
  virtual bool SetDeviceFreq(uint32_t frequency) = 0;
  // select: 0 analog, 1 digital AES; gain: 0 is +4 dBu, 1 is -10 dBu.
  virtual bool GetInputState(int32_t& select, int32_t& gain, uint32_t& frequency, bool refresh) = 0;
  // A select or gain outside those values is left unchanged on the unit.
  virtual bool SetInput(int32_t select, int32_t gain) = 0;
  virtual bool GetBypass(Km210BypassState& state, bool refresh) = 0;
  // Units of control protocol 2 and above; false, with nothing sent, below.
  virtual bool SetBypass(bool on) = 0;
};

struct FmTunerQuality {
  int32_t Rssi = 0;
  int32_t Snr = 0;
  int32_t Multipath = 0;
  int32_t Pilot = 0;
  int32_t Valid = 0;

  bool operator==(const FmTunerQuality&) const = default;
};

struct RdsInfo {
  std::wstring Psrv;
  std::wstring Text;
  std::wstring Time;

  bool operator==(const RdsInfo&) const = default;
};

// A KM480: one FM tuner per input. The lists hold one entry per unit input.
class IDeviceKm480 {
 public:
  virtual ~IDeviceKm480() = default;
  // Frequencies in the unit's own unit.
  virtual bool GetFmFreq(std::vector<int32_t>& frequencies, bool refresh) = 0;
  // The first GetInputCount() values are sent.
  virtual bool SetFmFreq(const std::vector<int32_t>& frequencies) = 0;
  virtual bool GetFmQuality(std::vector<FmTunerQuality>& quality, bool refresh) = 0;
  virtual bool GetRdsData(std::vector<RdsInfo>& rds, bool refresh) = 0;
};

// A KM4 adds nothing: a non-null AsKm4 only tells the model.
class IDeviceKm4 {
 public:
  virtual ~IDeviceKm4() = default;
};

// The controller of a model code, its connection on `jsonLoop` and its audio on `rtpLoop` (both
// outlive it); null for a code other than 0, 1 and 2.
std::unique_ptr<IDevice> CreateDevice(int32_t typeCode, Network::INetManager& jsonLoop, Network::INetManager& rtpLoop);

}  // namespace Kestrune
