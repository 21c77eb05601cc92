/*
 * Keeps one process-wide audio system alive while it has users, and answers device lists, name
 * lookups and format choices from lists it caches per driver type and direction. Platform and ASIO
 * lists are read from the system, unit lists are derived from the units that discovery found, and
 * routing devices come from the drivers Init makes. Unit devices are shared and counted by user,
 * and they run on two network loops that exist while there is at least one such device. One mutex
 * guards the units and loops, another the lists; slow work such as discovery is done before either
 * is taken.
 */
#include "audiodevs/audio_system.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "audiodevs/asio/asio_driver_list.h"
#include "audiodevs/routers/audio_routing_driver.h"
#include "audiodevs/system/select_format.h"
#include "foundation/threads/ref_counted_global_mutex.h"
#include "foundation/time/clock.h"
#include "net/loop/net_manager_interface.h"
#include "audiodevs/backends/wave/wave_api.h"

namespace media {
namespace {

constinit RefCountedGlobalMutex g_guard;
// Set by the first Instance call and taken out again in RemoveUser; both writes happen under the
// guard's mutex.
std::atomic<AudioSystem*> g_system{nullptr};

std::mutex g_functionsLock;

// Under g_functionsLock.
KestruneUnitFunctions& StoredUnitFunctions() {
  static KestruneUnitFunctions functions = DefaultKestruneUnitFunctions();
  return functions;
}

// Returns a copy, so a caller can run a slow function without holding the lock and a replacement
// meanwhile does not disturb it.
KestruneUnitFunctions UnitFunctions() {
  std::lock_guard<std::mutex> lock(g_functionsLock);
  return StoredUnitFunctions();
}

bool Listed(AudioDriverType type) {
  return type == AudioDriverType::Platform || type == AudioDriverType::ASIO || type == AudioDriverType::Kestrune ||
         type == AudioDriverType::Emulation;
}

// The driver types in the order given, each once.
std::vector<AudioDriverType> Distinct(const std::vector<AudioDriverType>& types) {
  // The first occurrence keeps its place: ASIO, Platform, ASIO gives ASIO, Platform.
  std::vector<AudioDriverType> distinct;
  for (const AudioDriverType type : types) {
    if (std::find(distinct.begin(), distinct.end(), type) == distinct.end()) distinct.push_back(type);
  }
  return distinct;
}

// The directions a search looks in: its own, or playback then capture for any other.
std::vector<AudioDeviceDirection> SearchedDirections(AudioDeviceDirection direction) {
  if (direction == AudioDeviceDirection::Capture || direction == AudioDeviceDirection::Playback) return {direction};
  return {AudioDeviceDirection::Playback, AudioDeviceDirection::Capture};
}

uint64_t ProcessMilliseconds() { return foundation::CurrentClock().PerfCounter() / foundation::kTicksPerMillisecond; }

}  // namespace

// A user must be added before Instance is called, because Instance uses the guard's mutex without
// testing it for null.
void AudioSystem::AddUser() { g_guard.Acquire(); }

void AudioSystem::RemoveUser() {
  AudioSystem* last = nullptr;
  if (std::mutex* mutex = g_guard.GetMutex()) {
    std::lock_guard<std::mutex> lock(*mutex);
    // This caller is still counted here, as Release comes last, so a count of 1 means nobody else.
    // The exchange gives null if Instance was never called, and deleting null does nothing.
    if (g_guard.GetUserCount() == 1) last = g_system.exchange(nullptr);
  }
  delete last;  // outside the lock: it stops the unit loops
  g_guard.Release();
}

AudioSystem& AudioSystem::Instance() {
  // The acquire pairs with the release store below, so a thread that sees the pointer also sees
  // the finished object and needs no lock.
  if (AudioSystem* system = g_system.load(std::memory_order_acquire)) return *system;
  std::lock_guard<std::mutex> lock(*g_guard.GetMutex());
  // Looks again under the lock, since another thread may have created the system after the first
  // look.
  AudioSystem* system = g_system.load();
  if (system == nullptr) {
    system = new AudioSystem();
    g_system.store(system, std::memory_order_release);
  }
  return *system;
}

// Takes effect in a running system too: the functions are fetched anew at each discovery and each
// device creation. Unit devices already made stay as they are.
void AudioSystem::SetKestruneUnitFunctions(KestruneUnitFunctions functions) {
  std::lock_guard<std::mutex> lock(g_functionsLock);
  StoredUnitFunctions() = std::move(functions);
}

// Units are not discovered here, since that takes seconds; their lists stay empty until they are
// first asked for. The emulation lists get their one fixed entry per direction, which no refresh
// touches.
AudioSystem::AudioSystem() {
  RefreshPlatform(AudioDeviceDirection::Playback);
  RefreshPlatform(AudioDeviceDirection::Capture);
  RefreshAsio(AudioDeviceDirection::Playback);
  RefreshAsio(AudioDeviceDirection::Capture);
  emulationPlayback_.push_back(AudioDeviceRef{L"Null", AudioDeviceDirection::Playback, AudioDriverType::Emulation});
  emulationCapture_.push_back(AudioDeviceRef{L"Sinus", AudioDeviceDirection::Capture, AudioDriverType::Emulation});
}

AudioSystem::~AudioSystem() {
  // Both maps and the driver list share ownership of the drivers, so all three must be emptied to
  // let them go. The drivers hold a plain pointer to this system and therefore go first.
  playbackRouting_.clear();
  captureRouting_.clear();
  routingDrivers_.clear();
  defaults_ = AudioSystemInitParams{};
  // The unit devices go before the loops they run on.
  for (auto& [name, unit] : units_) unit.Device.reset();
  jsonLoop_.reset();
  rtpLoop_.reset();
}

// The defaults are replaced, but drivers are added to those of an earlier call. The routing maps
// are filled without a lock and GetRoutingDriver reads them without one, so Init must finish
// before other threads look up routing devices.
bool AudioSystem::Init(const AudioSystemInitParams& params) {
  defaults_ = params;
  for (const AudioRoutingDriverConfig& config : params.RoutingDrivers) {
    auto driver = std::make_shared<AudioRoutingDriver>(config, this);
    for (const auto& [name, info] : driver->GetPlaybackRouter().GetRoutingDevices()) {
      // If two configurations offer the same name, the later driver answers for it.
      playbackRouting_.insert_or_assign(name, RoutingEntry{driver, {name, AudioDeviceDirection::Playback, AudioDriverType::Router}});
    }
    for (const auto& [name, info] : driver->GetCaptureRouter().GetRoutingDevices()) {
      captureRouting_.insert_or_assign(name, RoutingEntry{driver, {name, AudioDeviceDirection::Capture, AudioDriverType::Router}});
    }
    routingDrivers_.push_back(std::move(driver));
  }
  return true;
}

void AudioSystem::RefreshPlatform(AudioDeviceDirection direction) {
  // The default entry comes first and needs no hardware, so this list is never empty after a
  // refresh.
  RefList refs{AudioDeviceRef{L"Default", direction, AudioDriverType::Platform}};
  const bool capture = direction == AudioDeviceDirection::Capture;
  const uint32_t count = capture ? wave::WaveInGetNumDevs() : wave::WaveOutGetNumDevs();
  for (uint32_t id = 0; id < count; ++id) {
    wave::WaveDeviceCaps caps;
    const uint32_t read = capture ? wave::WaveInGetDevCaps(id, caps) : wave::WaveOutGetDevCaps(id, caps);
    // A device whose capabilities cannot be read is left out, so a position in the list does not
    // give the device id: with ids 0 to 2 and 1 failing, id 2 sits at index 2, not 3.
    if (read == wave::kWaveOk) refs.push_back(AudioDeviceRef{caps.Name, direction, AudioDriverType::Platform});
  }
  // The list is built without the lock and moved in whole, so readers never see it half filled.
  std::lock_guard<std::mutex> lock(listsLock_);
  *ListOf(AudioDriverType::Platform, direction) = std::move(refs);
}

void AudioSystem::RefreshAsio(AudioDeviceDirection direction) {
  RefList refs;
  AsioDriverList().AppendDeviceRefs(refs, direction);
  std::lock_guard<std::mutex> lock(listsLock_);
  *ListOf(AudioDriverType::ASIO, direction) = std::move(refs);
}

void AudioSystem::RefreshKestruneUnits() {
  {
    std::lock_guard<std::mutex> lock(unitsLock_);
    const uint64_t now = ProcessMilliseconds();
    // Limits discovery to one start per second: after a start at 5000 ms, a call at 5999 returns
    // and one at 6000 runs. The time is stamped before the search, so a caller arriving while it
    // runs may return with the old units. The flag lets the very first call through whatever the
    // clock says.
    if (discovered_ && now < lastDiscoveryMs_ + 1000) return;
    discovered_ = true;
    lastDiscoveryMs_ = now;
  }
  // Discovery takes seconds: no lock is held while it runs.
  std::vector<KestruneUnitDescription> found;
  const KestruneUnitFunctions functions = UnitFunctions();
  if (functions.FindActiveDevices) {
    ErrInfo result = functions.FindActiveDevices(found);
    // A failed search counts as finding nothing: unused units disappear and those in use are
    // marked as not present.
    if (!result.IsOk()) found.clear();
  }
  std::map<std::wstring, UnitEntry> fresh;
  for (KestruneUnitDescription& unit : found) {
    UnitEntry& entry = fresh[unit.UnitId];
    entry.Present = true;
    // The description is shared and constant, so callers can keep an old one after a later
    // discovery replaces it.
    entry.Info = std::make_shared<const KestruneUnitDescription>(std::move(unit));
  }
  std::lock_guard<std::mutex> lock(unitsLock_);
  for (auto& [name, entry] : fresh) {
    const auto old = units_.find(name);
    if (old == units_.end()) continue;
    // A unit found again keeps its users and open device but gets the new description. Erasing the
    // old entry leaves just the units that were not found for the next loop.
    entry.Users = old->second.Users;
    entry.Device = std::move(old->second.Device);
    units_.erase(old);
  }
  // A unit in use that discovery no longer finds keeps its device until its users let go.
  for (auto& [name, entry] : units_) {
    if (entry.Users == 0) continue;
    // Not present means GetKestruneDevice refuses new users, while ReleaseKestruneDevice can still
    // find the entry and count down.
    entry.Present = false;
    fresh.emplace(name, std::move(entry));
  }
  units_ = std::move(fresh);
}

void AudioSystem::RebuildUnitList(AudioDeviceDirection direction, bool refresh) {
  // Must run before the locks are taken, because it locks unitsLock_ itself and the mutex is not
  // recursive.
  if (refresh) RefreshKestruneUnits();
  std::lock_guard<std::mutex> units(unitsLock_);
  // Where both locks are needed, unitsLock_ comes first; the opposite order elsewhere could
  // deadlock.
  std::lock_guard<std::mutex> lists(listsLock_);
  RefList& list = *ListOf(AudioDriverType::Kestrune, direction);
  list.clear();
  for (const auto& [name, entry] : units_) {
    // A unit with 2 inputs and 0 outputs is listed for capture and not for playback.
    const uint32_t channels = direction == AudioDeviceDirection::Capture ? entry.Info->Inputs : entry.Info->Outputs;
    if (channels > 0) list.push_back(AudioDeviceRef{name, direction, AudioDriverType::Kestrune});
  }
}

// Gives null for types without a cached list, such as Router. The pointer leads into the members,
// so hold listsLock_ while using it.
const AudioSystem::RefList* AudioSystem::ListOf(AudioDriverType type, AudioDeviceDirection direction) const {
  const bool capture = direction == AudioDeviceDirection::Capture;
  switch (type) {
    case AudioDriverType::Platform: return capture ? &platformCapture_ : &platformPlayback_;
    case AudioDriverType::ASIO: return capture ? &asioCapture_ : &asioPlayback_;
    case AudioDriverType::Kestrune: return capture ? &unitCapture_ : &unitPlayback_;
    case AudioDriverType::Emulation: return capture ? &emulationCapture_ : &emulationPlayback_;
    default: return nullptr;
  }
}

AudioSystem::RefList* AudioSystem::ListOf(AudioDriverType type, AudioDeviceDirection direction) {
  return const_cast<RefList*>(std::as_const(*this).ListOf(type, direction));
}

void AudioSystem::GetDevices(AudioDeviceDirection direction, std::vector<AudioDeviceRef>& out,
                             const std::vector<AudioDriverType>& driverTypes, bool refresh) {
  out.clear();
  for (const AudioDriverType type : Distinct(driverTypes)) {
    if (refresh && type == AudioDriverType::Platform) RefreshPlatform(direction);
    if (refresh && type == AudioDriverType::ASIO) RefreshAsio(direction);
    // Rebuilt even without a refresh, since a discovery started by a lookup of a single unit may
    // have changed the units.
    if (type == AudioDriverType::Kestrune) RebuildUnitList(direction, refresh);
    // Taken after the refreshes, which lock it themselves, and anew for each type.
    std::lock_guard<std::mutex> lock(listsLock_);
    if (type == AudioDriverType::Router) {
      const auto& routing = direction == AudioDeviceDirection::Capture ? captureRouting_ : playbackRouting_;
      for (const auto& [name, entry] : routing) out.push_back(entry.Ref);
    } else if (const RefList* list = ListOf(type, direction)) {
      out.insert(out.end(), list->begin(), list->end());
    }
  }
}

void AudioSystem::GetCaptureDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                                    bool refresh) {
  GetDevices(AudioDeviceDirection::Capture, out, driverTypes, refresh);
}

void AudioSystem::GetPlaybackDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                                     bool refresh) {
  GetDevices(AudioDeviceDirection::Playback, out, driverTypes, refresh);
}

AudioDeviceRef AudioSystem::MakeDefaultRef(AudioDeviceDirection direction) const {
  return AudioDeviceRef{L"Default", direction, AudioDriverType::Platform};
}

// Differs in case from the emulation device "Null"; names are compared exactly, so the two do not
// match.
AudioDeviceRef AudioSystem::MakeNullRef(AudioDeviceDirection direction) const {
  return AudioDeviceRef{L"null", direction, AudioDriverType::NullDevice};
}

AudioDeviceRef AudioSystem::FindDevice(const std::wstring& name, AudioDeviceDirection direction,
                                       const std::vector<AudioDriverType>& driverTypes, bool refresh) {
  const AudioDeviceRef none{name, direction, AudioDriverType::NullDevice};
  if (name.empty()) return none;
  const std::vector<AudioDeviceDirection> directions = SearchedDirections(direction);
  // The order of types outranks direction: with Platform before ASIO and both directions searched,
  // a Platform capture device wins over an ASIO playback device of the same name. Without a
  // refresh, units are found just as the last list rebuild left them.
  for (const AudioDriverType type : Distinct(driverTypes)) {
    if (refresh) {
      for (const AudioDeviceDirection searched : directions) {
        if (type == AudioDriverType::Platform) RefreshPlatform(searched);
        if (type == AudioDriverType::ASIO) RefreshAsio(searched);
        if (type == AudioDriverType::Kestrune) RebuildUnitList(searched, true);
      }
    }
    std::lock_guard<std::mutex> lock(listsLock_);
    for (const AudioDeviceDirection searched : directions) {
      if (type == AudioDriverType::Router) {
        const auto& routing = searched == AudioDeviceDirection::Capture ? captureRouting_ : playbackRouting_;
        const auto found = routing.find(name);
        if (found != routing.end()) return found->second.Ref;
        continue;
      }
      const RefList* list = Listed(type) ? ListOf(type, searched) : nullptr;
      if (list == nullptr) continue;
      const auto found =
          std::find_if(list->begin(), list->end(), [&name](const AudioDeviceRef& ref) { return ref.Name == name; });
      if (found != list->end()) return *found;
    }
  }
  return none;
}

int32_t AudioSystem::SelectFormat(const std::vector<AudioFormat>& candidates, const AudioDeviceRef& ref) {
  if (ref.DriverType == AudioDriverType::Platform) return SelectWinmmFormat(candidates, ref);
  if (ref.DriverType == AudioDriverType::Kestrune) {
    // May start a discovery and so take seconds. A unit that stays unknown is judged by the
    // router's rule instead.
    const std::shared_ptr<const KestruneUnitDescription> unit = GetKestruneDeviceInfo(ref.Name);
    if (unit) return SelectKestruneFormat(candidates, *unit, ref.Type);
    return SelectFormatByRule(candidates, AudioDriverType::Router);
  }
  return SelectFormatByRule(candidates, ref.DriverType);
}

void AudioSystem::DiscoverUnlisted(const std::wstring& unitName) {
  {
    std::lock_guard<std::mutex> lock(unitsLock_);
    const auto found = units_.find(unitName);
    // The lock ends with this block, because the discovery below takes it again.
    if (found != units_.end() && found->second.Present) return;
  }
  RefreshKestruneUnits();
}

std::shared_ptr<const KestruneUnitDescription> AudioSystem::GetKestruneDeviceInfo(const std::wstring& unitName) {
  DiscoverUnlisted(unitName);
  std::lock_guard<std::mutex> lock(unitsLock_);
  const auto found = units_.find(unitName);
  // Unlike GetKestruneDevice, this also answers for a unit in use that discovery no longer finds.
  return found == units_.end() ? nullptr : found->second.Info;
}

std::unique_ptr<AudioDeviceInitSettings> AudioSystem::CreateInitSettings(AudioDriverType driverType) {
  switch (driverType) {
    case AudioDriverType::ASIO: return std::make_unique<AudioDeviceInitSettingsASIO>();
    case AudioDriverType::Kestrune: return std::make_unique<AudioDeviceInitSettingsKestrune>();
    case AudioDriverType::Emulation: {
      auto settings = std::make_unique<AudioDeviceInitSettingsEmulation>();
      settings->SinGenInfo = defaults_.SinGenInfo;
      return settings;
    }
    case AudioDriverType::Platform:
    case AudioDriverType::Router:
    case AudioDriverType::NullDevice:
    case AudioDriverType::Internet: return std::make_unique<AudioDeviceInitSettings>();
  }
  // Reached by values outside the cases above.
  return nullptr;
}

void AudioSystem::GetKestruneDevice(const std::wstring& unitName, std::shared_ptr<IKestruneUnitDevice>& device,
                                    std::shared_ptr<const KestruneUnitDescription>& info) {
  // Cleared first, so each early return leaves both empty, which tells the caller that no user was
  // counted.
  device.reset();
  info.reset();
  DiscoverUnlisted(unitName);
  std::lock_guard<std::mutex> lock(unitsLock_);
  const auto found = units_.find(unitName);
  if (found == units_.end() || !found->second.Present) return;
  UnitEntry& entry = found->second;
  if (entry.Device == nullptr) {
    const KestruneUnitFunctions functions = UnitFunctions();
    if (!functions.CreateDevice) return;
    // The first unit device brings the two loops into being and later ones share them.
    const bool firstDevice = unitDevices_ == 0;
    if (firstDevice) {
      jsonLoop_ = Network::INetManager::Create(L"Kestrune/JSON NetManager", true, 1, false);
      rtpLoop_ = Network::INetManager::Create(L"Kestrune/RTP NetManager", true, 1, false);
    }
    // Runs with unitsLock_ held, so the function must not call back into methods here that take
    // that lock.
    entry.Device = functions.CreateDevice(entry.Info, jsonLoop_, rtpLoop_);
    if (entry.Device == nullptr) {
      // Loops made just for this failed device go again, keeping the rule that they exist only
      // along with a unit device.
      if (firstDevice) {
        jsonLoop_.reset();
        rtpLoop_.reset();
      }
      return;
    }
    ++unitDevices_;
  }
  // Each call that gets this far needs one ReleaseKestruneDevice with the same name.
  ++entry.Users;
  device = entry.Device;
  info = entry.Info;
}

void AudioSystem::ReleaseKestruneDevice(const std::wstring& unitName) {
  std::shared_ptr<IKestruneUnitDevice> released;
  std::shared_ptr<Network::INetManager> jsonLoop;
  std::shared_ptr<Network::INetManager> rtpLoop;
  {
    std::lock_guard<std::mutex> lock(unitsLock_);
    const auto found = units_.find(unitName);
    // A release without a matching use is ignored.
    if (found == units_.end() || found->second.Users <= 0) return;
    UnitEntry& entry = found->second;
    // With two users, the first release leaves 1 and returns; the second reaches 0 and takes the
    // device out. The entry itself stays, so a later use of a present unit creates a new device.
    if (--entry.Users > 0) return;
    released = std::move(entry.Device);
    if (--unitDevices_ == 0) {
      jsonLoop = std::move(jsonLoop_);
      rtpLoop = std::move(rtpLoop_);
    }
  }
  // The device goes before its loops, and both outside the lock: they stop threads.
  released.reset();
}

// Null while no unit device exists. A caller that keeps the result keeps the loop alive beyond the
// last release.
std::shared_ptr<Network::INetManager> AudioSystem::GetUnitJsonLoop() const {
  std::lock_guard<std::mutex> lock(unitsLock_);
  return jsonLoop_;
}

std::shared_ptr<Network::INetManager> AudioSystem::GetUnitRtpLoop() const {
  std::lock_guard<std::mutex> lock(unitsLock_);
  return rtpLoop_;
}

std::shared_ptr<AudioRoutingDriver> AudioSystem::GetRoutingDriver(const std::wstring& deviceName) const {
  // Playback is searched first, so a name offered in both directions gives the playback device's
  // driver.
  auto found = playbackRouting_.find(deviceName);
  if (found != playbackRouting_.end()) return found->second.Driver;
  found = captureRouting_.find(deviceName);
  return found == captureRouting_.end() ? nullptr : found->second.Driver;
}

}  // namespace media
