#pragma once
// The one process-wide audio system: the device lists of every driver type (platform wave
// devices, ASIO-style drivers, network audio units, routing devices, emulation devices), the
// registry of the units with the device their users share, the routing drivers Init makes, and
// the device factory.
//
// Users are counted: every file that uses the system holds an AudioSystemUse, and Instance may
// be called only while one is counted; the last user's release deletes the system. Any thread.
// Locks: the units lock, then the lists lock, where both are needed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audiodevs/system/audio_system_interface.h"
#include "media/impl/library_init_term.h"

namespace Network {
class INetManager;
}

namespace media {

class AudioSystem final : public IAudioSystemInternal {
 public:
  static void AddUser();
  static void RemoveUser();
  // Made on the first call; call it while a user is counted.
  static AudioSystem& Instance();

  // How units are found and their devices made, for every later discovery and first use.
  // Until set: no unit and no device.
  static void SetKestruneUnitFunctions(KestruneUnitFunctions functions);

  ~AudioSystem() override;
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // Stores the parameters and makes a routing driver per configuration, listing its devices.
  // Takes no lock: call it before other threads use the system.
  bool Init(const AudioSystemInitParams& params) override;
  void GetCaptureDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                         bool refresh) override;
  void GetPlaybackDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                          bool refresh) override;
  AudioDeviceRef MakeDefaultRef(AudioDeviceDirection direction) const override;
  AudioDeviceRef MakeNullRef(AudioDeviceDirection direction) const override;
  std::unique_ptr<IAudioCaptureDevice> CreateCaptureDevice(AudioDriverType driverType) override;
  std::unique_ptr<IAudioPlaybackDevice> CreatePlaybackDevice(AudioDriverType driverType) override;
  AudioDeviceRef FindDevice(const std::wstring& name, AudioDeviceDirection direction,
                            const std::vector<AudioDriverType>& driverTypes, bool refresh) override;
  int32_t SelectFormat(const std::vector<AudioFormat>& candidates, const AudioDeviceRef& ref) override;
  std::shared_ptr<const KestruneUnitDescription> GetKestruneDeviceInfo(const std::wstring& unitName) override;
  std::unique_ptr<AudioDeviceInitSettings> CreateInitSettings(AudioDriverType driverType) override;

  void GetKestruneDevice(const std::wstring& unitName, std::shared_ptr<IKestruneUnitDevice>& device,
                         std::shared_ptr<const KestruneUnitDescription>& info) override;
  void ReleaseKestruneDevice(const std::wstring& unitName) override;
  std::shared_ptr<AudioRoutingDriver> GetRoutingDriver(const std::wstring& deviceName) const override;
  const AudioSystemInitParams& GetDefaults() const override { return defaults_; }

  // The socket service loops of the unit devices; null while no unit device exists.
  std::shared_ptr<Network::INetManager> GetUnitJsonLoop() const;
  std::shared_ptr<Network::INetManager> GetUnitRtpLoop() const;

 private:
  struct UnitEntry {
    int32_t Users = 0;
    std::shared_ptr<IKestruneUnitDevice> Device;
    std::shared_ptr<const KestruneUnitDescription> Info;
    bool Present = false;  // found by the last discovery
  };
  struct RoutingEntry {
    std::shared_ptr<AudioRoutingDriver> Driver;
    AudioDeviceRef Ref;
  };
  using RefList = std::vector<AudioDeviceRef>;

  AudioSystem();

  void RefreshPlatform(AudioDeviceDirection direction);
  void RefreshAsio(AudioDeviceDirection direction);
  // At most one discovery per second; merges what it finds into the registry.
  void RefreshKestruneUnits();
  void RebuildUnitList(AudioDeviceDirection direction, bool refresh);
  // A unit a caller names (say from the stored records) before any listing found it: a
  // discovery runs first, within the once-a-second rule.
  void DiscoverUnlisted(const std::wstring& unitName);
  void GetDevices(AudioDeviceDirection direction, std::vector<AudioDeviceRef>& out,
                  const std::vector<AudioDriverType>& driverTypes, bool refresh);
  // The list of a listed driver type and direction (Capture or Playback); null for the others.
  const RefList* ListOf(AudioDriverType type, AudioDeviceDirection direction) const;
  RefList* ListOf(AudioDriverType type, AudioDeviceDirection direction);

  const impl::LibraryInitTerm mediaUse_;
  mutable std::mutex listsLock_;
  mutable std::mutex unitsLock_;
  RefList platformPlayback_;
  RefList platformCapture_;
  RefList asioPlayback_;
  RefList asioCapture_;
  RefList unitPlayback_;
  RefList unitCapture_;
  RefList emulationPlayback_;
  RefList emulationCapture_;
  std::map<std::wstring, UnitEntry> units_;
  uint64_t lastDiscoveryMs_ = 0;
  bool discovered_ = false;
  std::shared_ptr<Network::INetManager> jsonLoop_;
  std::shared_ptr<Network::INetManager> rtpLoop_;
  int32_t unitDevices_ = 0;
  AudioSystemInitParams defaults_;
  std::map<std::wstring, RoutingEntry> playbackRouting_;
  std::map<std::wstring, RoutingEntry> captureRouting_;
  std::vector<std::shared_ptr<AudioRoutingDriver>> routingDrivers_;
};

// Counts one user of the audio system for its lifetime; one static instance per file that uses
// the system.
struct AudioSystemUse {
  AudioSystemUse() { AudioSystem::AddUser(); }
  ~AudioSystemUse() { AudioSystem::RemoveUser(); }
  AudioSystemUse(const AudioSystemUse&) = delete;
  AudioSystemUse& operator=(const AudioSystemUse&) = delete;
};

}  // namespace media
