// The audio system over simulated wave devices: its lists by driver type, reference lookup,
// format choice with the wave trial, settings records, the device factory and the registry of
// network audio units with a counting discovery and device maker on the manual clock.

#include "audiodevs/audio_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audiodevs/asio/audio_capture_device_asio.h"
#include "audiodevs/units/audio_capture_device_kestrune.h"
#include "audiodevs/units/audio_playback_device_kestrune.h"
#include "audiodevs/winmm/audio_capture_device_winmm.h"
#include "audiodevs/winmm/audio_playback_device_winmm.h"
#include "audiodevs/winmm/winmm_wave_functions.h"
#include "foundation/json/json_value.h"
#include "foundation/time/clock.h"
#include "net/loop/net_manager_interface.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"
#include "support/counting_debug_log.h"
#include "support/wave_test_support.h"

namespace media {
namespace {

using Types = std::vector<AudioDriverType>;
using Refs = std::vector<AudioDeviceRef>;
constexpr auto kCapture = AudioDeviceDirection::Capture;
constexpr auto kPlayback = AudioDeviceDirection::Playback;

class AudioSystemTest : public ::testing::Test {
 protected:
  // Mic accepts PCM16 alone, which the wave trial test relies on. The fixture for units derives
  // from this one, so its constructor runs later and replaces the functions set here.
  AudioSystemTest()
      : backend_(wave_test::Devices(LR"([{"Name": "Line In", "Direction": "Input"},
                                          {"Name": "Mic", "Direction": "Input", "Formats": ["PCM16"]},
                                          {"Name": "Speakers", "Direction": "Output"}])")),
        scope_(backend_) {
    // No search of this machine's networks: a unit name the registry lacks finds nothing.
    KestruneUnitFunctions functions = DefaultKestruneUnitFunctions();
    functions.FindActiveDevices = [](std::vector<KestruneUnitDescription>& units) {
      units.clear();
      return ERR_INFO("discovery");
    };
    AudioSystem::SetKestruneUnitFunctions(std::move(functions));
  }
  // The functions belong to the class and not to the instance, so they would leak into the next
  // test. The body runs before the members are destroyed, so use_ is still alive here.
  ~AudioSystemTest() override { AudioSystem::SetKestruneUnitFunctions(DefaultKestruneUnitFunctions()); }

  // Declaration order matters, as members are built from top to bottom and destroyed in reverse:
  // clock, log and wave backend are in place before the system is made and outlive it.
  foundation::ManualClock clock_;
  foundation::ScopedClock clockScope_{clock_};
  ScopedCountingDebugLog log_;
  wave::SimulatedWaveBackend backend_;
  wave::ScopedWaveBackend scope_;
  AudioSystemUse use_;  // a fresh system per test, made after the devices are declared
  AudioSystem& system_ = AudioSystem::Instance();
};

TEST_F(AudioSystemTest, ListsByDriverTypeInTheOrderGiven) {
  struct Case {
    AudioDeviceDirection direction;
    Types types;
    std::vector<std::wstring> names;
  };
  // A type given twice is listed once, so Emulation, Emulation, Platform yields one Sinus. The
  // types decide the order of the groups, and Default heads the Platform group. Router, Internet
  // and NullDevice add nothing, and neither does Kestrune while no discovery has run.
  const std::vector<Case> cases = {
      {kCapture, {AudioDriverType::Emulation, AudioDriverType::Emulation, AudioDriverType::Platform},
       {L"Sinus", L"Default", L"Line In", L"Mic"}},
      {kPlayback, {AudioDriverType::Platform, AudioDriverType::Emulation}, {L"Default", L"Speakers", L"Null"}},
      {kPlayback, {AudioDriverType::NullDevice}, {}},
      {kCapture, {AudioDriverType::Internet, AudioDriverType::Router, AudioDriverType::Kestrune}, {}},
  };
  for (const Case& c : cases) {
    // The stale entry must vanish: the call replaces the list instead of appending, even when no
    // type yields a device.
    Refs refs{AudioDeviceRef{L"stale"}};
    if (c.direction == kCapture) {
      system_.GetCaptureDevices(refs, c.types, false);
    } else {
      system_.GetPlaybackDevices(refs, c.types, false);
    }
    std::vector<std::wstring> names;
    for (const AudioDeviceRef& ref : refs) {
      names.push_back(ref.Name);
      EXPECT_EQ(ref.Type, c.direction) << ref.Name;
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(AudioSystemTest, FindsDevicesByExactName) {
  struct Case {
    std::wstring name;
    AudioDeviceDirection direction;
    Types types;
    AudioDeviceRef expected;
  };
  // A miss is not an empty result: the name and direction come back as asked, with NullDevice as
  // the driver. Mic asked as playback is a miss because it is an input, and mic because case
  // counts.
  const std::vector<Case> cases = {
      {L"Default", kPlayback, {AudioDriverType::Platform}, {L"Default", kPlayback, AudioDriverType::Platform}},
      {L"Mic", kCapture, {AudioDriverType::Emulation, AudioDriverType::Platform},
       {L"Mic", kCapture, AudioDriverType::Platform}},
      {L"Mic", kPlayback, {AudioDriverType::Platform}, {L"Mic", kPlayback, AudioDriverType::NullDevice}},
      {L"mic", kCapture, {AudioDriverType::Platform}, {L"mic", kCapture, AudioDriverType::NullDevice}},
      // Any other direction looks at playback, then capture.
      {L"Sinus", AudioDeviceDirection::Undefined, {AudioDriverType::Emulation},
       {L"Sinus", kCapture, AudioDriverType::Emulation}},
      {L"Nowhere", kPlayback, {AudioDriverType::Platform}, {L"Nowhere", kPlayback, AudioDriverType::NullDevice}},
      {L"", kCapture, {AudioDriverType::Platform}, {L"", kCapture, AudioDriverType::NullDevice}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_.FindDevice(c.name, c.direction, c.types, true), c.expected) << c.name;
  }
}

TEST_F(AudioSystemTest, SelectsFormatsByDriverType) {
  const AudioFormat pcm16(AudioCodecType::PCM16Fixed, 48000, 2);
  const AudioFormat float32(AudioCodecType::PCM32Float, 48000, 2);
  const AudioFormat planar(AudioCodecType::PCM16FixedP, 48000, 2);
  const AudioFormat opus(AudioCodecType::OPUS, 48000, 2);
  struct Case {
    AudioDriverType type;
    std::vector<AudioFormat> candidates;
    int32_t expected;
  };
  // expected is an index into candidates, or -1. NullDevice answers 0 even for an empty list, so 0
  // does not prove that a candidate exists. Other types skip what they cannot use: Router passes
  // over PCM16 for float, ASIO passes over Opus for planar PCM16, and Emulation passes over both
  // for plain PCM16. A driver value outside the enum gives -1.
  const std::vector<Case> cases = {
      {AudioDriverType::NullDevice, {}, 0},
      {AudioDriverType::Internet, {opus}, 0},
      {AudioDriverType::Router, {pcm16, float32}, 1},
      {AudioDriverType::Router, {pcm16}, -1},
      {AudioDriverType::ASIO, {opus, planar}, 1},
      {AudioDriverType::Emulation, {opus, planar, pcm16}, 2},
      {AudioDriverType::Kestrune, {pcm16, float32}, 1},  // an unknown unit chooses as a router
      {static_cast<AudioDriverType>(9), {pcm16}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_.SelectFormat(c.candidates, AudioDeviceRef{L"x", kCapture, c.type}), c.expected)
        << static_cast<int>(c.type);
  }
}

TEST_F(AudioSystemTest, WaveTrialOpensEachCandidateAndLogsTheFailures) {
  const AudioFormat float32(AudioCodecType::PCM32Float, 48000, 2);
  const AudioFormat pcm16(AudioCodecType::PCM16Fixed, 48000, 2);
  const AudioFormat opus(AudioCodecType::OPUS, 48000, 2);
  const AudioDeviceRef mic{L"Mic", kCapture, AudioDriverType::Platform};
  // Float fails on Mic and PCM16 opens, so the answer is index 1.
  EXPECT_EQ(system_.SelectFormat({float32, pcm16}, mic), 1);
  std::vector<CountingDebugLog::Line> tried;
  for (const CountingDebugLog::Line& line : log_.Log().Lines()) {
    // Other lines may be logged as well, so only those of the trial are kept. One is left: the
    // format that opened is not reported.
    if (line.text.starts_with(L"Tried format: ")) tried.push_back(line);
  }
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_EQ(tried[0].level, 0);
  JSON::Value json;
  float32.ToJson(json);
  EXPECT_EQ(tried[0].text, L"Tried format: " + json.ToString() + L"\nGot error code: 32, description: " +
                               GetWaveInErrorText(1, 32));
  EXPECT_EQ(backend_.GetOpenCount(wave::WaveDirection::Input, 1), 0u);  // closed again

  // Not PCM: a failed candidate, not an exception; the next one is tried.
  EXPECT_EQ(system_.SelectFormat({opus, pcm16}, mic), 1);
  EXPECT_EQ(system_.SelectFormat({opus}, mic), -1);
  EXPECT_EQ(system_.SelectFormat({}, mic), -1);
  EXPECT_EQ(system_.SelectFormat({pcm16}, AudioDeviceRef{L"Default", kPlayback, AudioDriverType::Platform}), 0);
  // The driver type is left at its default, Platform. The trial needs a definite direction: Mic
  // would take PCM16 as a capture device, yet Undefined gives -1.
  EXPECT_EQ(system_.SelectFormat({pcm16}, AudioDeviceRef{L"Mic", AudioDeviceDirection::Undefined}), -1);
}

TEST_F(AudioSystemTest, SettingsRecordsAndDevicesByDriverType) {
  AudioSystemInitParams params;
  // These differ from the defaults of 1000 and 0, so the emulation record below proves that
  // CreateInitSettings uses the values given to Init.
  params.SinGenInfo = SinGenInfo{440, -6.0};
  ASSERT_TRUE(system_.Init(params));
  EXPECT_EQ(system_.CreateInitSettings(static_cast<AudioDriverType>(9)), nullptr);
  const auto asio = system_.CreateInitSettings(AudioDriverType::ASIO);
  ASSERT_NE(asio->AsAsio(), nullptr);
  EXPECT_TRUE(asio->AsAsio()->ChannelRanges.empty());
  const auto unit = system_.CreateInitSettings(AudioDriverType::Kestrune);
  ASSERT_NE(unit->AsKestrune(), nullptr);
  EXPECT_EQ(unit->AsKestrune()->LocalPort, 0);
  const auto emulation = system_.CreateInitSettings(AudioDriverType::Emulation);
  ASSERT_NE(emulation->AsEmulation(), nullptr);
  EXPECT_EQ(emulation->AsEmulation()->SinGenInfo.Frequency, 440u);
  EXPECT_EQ(emulation->AsEmulation()->SinGenInfo.LevelDb, -6.0);
  // These types have no settings kind of their own. They still get a record, the plain base one,
  // while an unknown driver value gets null.
  for (AudioDriverType plain : {AudioDriverType::Platform, AudioDriverType::Router, AudioDriverType::NullDevice,
                                AudioDriverType::Internet}) {
    const auto settings = system_.CreateInitSettings(plain);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->AsAsio(), nullptr);
    EXPECT_EQ(settings->AsKestrune(), nullptr);
    EXPECT_EQ(settings->AsEmulation(), nullptr);
    EXPECT_EQ(settings->PeriodSizeSamples, 0u);
  }

  const auto first = system_.CreateCaptureDevice(AudioDriverType::Platform);
  const auto second = system_.CreateCaptureDevice(AudioDriverType::Platform);
  ASSERT_NE(dynamic_cast<AudioCaptureDeviceWinmm*>(first.get()), nullptr);
  // The factory makes a new object per call and does not share one, unlike the network units
  // further down.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->GetState(), AudioDeviceState::Created);
  EXPECT_NE(dynamic_cast<AudioPlaybackDeviceWinmm*>(system_.CreatePlaybackDevice(AudioDriverType::Platform).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<AudioCaptureDeviceAsio*>(system_.CreateCaptureDevice(AudioDriverType::ASIO).get()), nullptr);
  EXPECT_NE(dynamic_cast<AudioCaptureDeviceKestrune*>(system_.CreateCaptureDevice(AudioDriverType::Kestrune).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<AudioPlaybackDeviceKestrune*>(system_.CreatePlaybackDevice(AudioDriverType::Kestrune).get()),
            nullptr);
  for (AudioDriverType none : {AudioDriverType::NullDevice, AudioDriverType::Internet,
                               static_cast<AudioDriverType>(9)}) {
    EXPECT_EQ(system_.CreateCaptureDevice(none), nullptr);
    EXPECT_EQ(system_.CreatePlaybackDevice(none), nullptr);
  }
}

KestruneUnitDescription Unit(int32_t type, const wchar_t* id, uint32_t inputs, uint32_t outputs, uint32_t rate) {
  KestruneUnitDescription unit;
  unit.TypeCode = type;
  unit.UnitId = id;
  unit.Inputs = inputs;
  unit.Outputs = outputs;
  unit.SampleRate = rate;
  return unit;
}

class FakeUnitDevice final : public IKestruneUnitDevice {
 public:
  // Counts living devices in an int owned by the fixture, so a device must be destroyed before the
  // fixture is; its destructor writes to that int.
  explicit FakeUnitDevice(int& alive) : alive_(alive) { ++alive_; }
  ~FakeUnitDevice() override { --alive_; }

 private:
  int& alive_;
};

class AudioSystemUnitsTest : public AudioSystemTest {
 protected:
  AudioSystemUnitsTest() {
    KestruneUnitFunctions functions;
    // found_ is read at each call, so a test can change it and the next discovery reports the new
    // set. discoveries_ shows whether a search ran at all.
    functions.FindActiveDevices = [this](std::vector<KestruneUnitDescription>& units) {
      ++discoveries_;
      units = found_;
      return ERR_INFO("discovery");
    };
    functions.CreateDevice = [this](const std::shared_ptr<const KestruneUnitDescription>&,
                                    const std::shared_ptr<Network::INetManager>& json,
                                    const std::shared_ptr<Network::INetManager>& rtp) {
      EXPECT_TRUE(json && json->IsRunning());
      EXPECT_TRUE(rtp && rtp->IsRunning());
      return std::make_shared<FakeUnitDevice>(alive_);
    };
    AudioSystem::SetKestruneUnitFunctions(std::move(functions));
  }

  // refresh allows a new discovery; without it the list comes from what the system already knows.
  std::vector<std::wstring> UnitNames(AudioDeviceDirection direction, bool refresh) {
    Refs refs;
    if (direction == kCapture) {
      system_.GetCaptureDevices(refs, {AudioDriverType::Kestrune}, refresh);
    } else {
      system_.GetPlaybackDevices(refs, {AudioDriverType::Kestrune}, refresh);
    }
    std::vector<std::wstring> names;
    for (const AudioDeviceRef& ref : refs) names.push_back(ref.Name);
    return names;
  }

  int discoveries_ = 0;
  int alive_ = 0;
  // KM-1 has no outputs and so appears under capture alone; KM-2 has both and appears in both
  // lists.
  std::vector<KestruneUnitDescription> found_{Unit(0, L"KM-1", 2, 0, 48000), Unit(1, L"KM-2", 2, 2, 0)};
};

TEST_F(AudioSystemUnitsTest, DiscoveryRunsAtMostOncePerSecond) {
  EXPECT_TRUE(UnitNames(kCapture, false).empty());
  EXPECT_EQ(discoveries_, 0);
  EXPECT_EQ(UnitNames(kCapture, true), (std::vector<std::wstring>{L"KM-1", L"KM-2"}));
  EXPECT_EQ(UnitNames(kPlayback, true), (std::vector<std::wstring>{L"KM-2"}));
  EXPECT_EQ(discoveries_, 1);
  // 999 ms is still too soon and 999 + 1 = 1000 is enough, so the limit itself already permits a
  // search.
  clock_.AdvanceMs(999);
  UnitNames(kCapture, true);
  EXPECT_EQ(discoveries_, 1);
  clock_.AdvanceMs(1);
  // KM-2 disappears from the list with the next discovery because no one uses it.
  found_.pop_back();
  EXPECT_EQ(UnitNames(kCapture, true), (std::vector<std::wstring>{L"KM-1"}));
  EXPECT_EQ(discoveries_, 2);
  EXPECT_EQ(system_.FindDevice(L"KM-1", kCapture, {AudioDriverType::Kestrune}, false),
            (AudioDeviceRef{L"KM-1", kCapture, AudioDriverType::Kestrune}));

  const AudioFormat at44(AudioCodecType::PCM16Fixed, 44100, 2);
  const AudioFormat wide(AudioCodecType::PCM16Fixed, 48000, 6);
  const AudioFormat fits(AudioCodecType::PCM16Fixed, 48000, 4);
  // at44 fails on the rate, as the unit runs at 48000. wide differs from fits only in its 6
  // channels and is passed over; fits passes with 4 although KM-1 has 2 inputs, so the limit is
  // not the unit's input count.
  EXPECT_EQ(system_.SelectFormat({at44, wide, fits}, AudioDeviceRef{L"KM-1", kCapture, AudioDriverType::Kestrune}), 2);
  EXPECT_EQ(system_.SelectFormat({fits}, AudioDeviceRef{L"KM-1", kPlayback, AudioDriverType::Kestrune}), -1);
}

TEST_F(AudioSystemUnitsTest, AUnitNamedBeforeAnyListingIsSearchedFor) {
  // As the stored records name a unit: no listing ran, the device is asked for by name.
  std::shared_ptr<IKestruneUnitDevice> device;
  std::shared_ptr<const KestruneUnitDescription> info;
  // A name the registry lacks starts a discovery by itself, without a refresh.
  system_.GetKestruneDevice(L"KM-2", device, info);
  EXPECT_EQ(discoveries_, 1);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->UnitId, L"KM-2");
  system_.ReleaseKestruneDevice(L"KM-2");
  // A name still not found searches again only once a second has passed.
  system_.GetKestruneDevice(L"KM-9", device, info);
  // device still held KM-2 from above: a failed lookup clears the pointer instead of leaving the
  // old value.
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(discoveries_, 1);
  clock_.AdvanceMs(1000);
  // Asking for the description alone searches too, within the same limit of one search per second.
  EXPECT_EQ(system_.GetKestruneDeviceInfo(L"KM-9"), nullptr);
  EXPECT_EQ(discoveries_, 2);
}

TEST_F(AudioSystemUnitsTest, UsersShareOneDeviceAndTheLastReleaseEndsItAndTheLoops) {
  UnitNames(kCapture, true);
  std::shared_ptr<IKestruneUnitDevice> first;
  std::shared_ptr<IKestruneUnitDevice> second;
  std::shared_ptr<const KestruneUnitDescription> info;
  // Two gets make two users of one object, so alive_ is 1 while the user count is 2.
  system_.GetKestruneDevice(L"KM-2", first, info);
  system_.GetKestruneDevice(L"KM-2", second, info);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Outputs, 2u);
  EXPECT_EQ(alive_, 1);
  EXPECT_NE(system_.GetUnitJsonLoop(), nullptr);
  // The test's own pointers are dropped first. Otherwise they would keep the device alive and
  // alive_ could not show what the system itself holds.
  first.reset();
  second.reset();
  system_.ReleaseKestruneDevice(L"KM-2");
  EXPECT_EQ(alive_, 1);
  system_.ReleaseKestruneDevice(L"KM-2");
  EXPECT_EQ(alive_, 0);
  // Both loops end with the last user, and the get further down has to start them again for the
  // maker's checks to hold.
  EXPECT_EQ(system_.GetUnitJsonLoop(), nullptr);
  EXPECT_EQ(system_.GetUnitRtpLoop(), nullptr);
  system_.ReleaseKestruneDevice(L"KM-2");  // unbalanced: ignored
  system_.ReleaseKestruneDevice(L"KM-9");
  // Had the extra release taken the count to -1, this get would bring it to 0 and leave the new
  // user uncounted.
  system_.GetKestruneDevice(L"KM-2", first, info);
  EXPECT_NE(first, nullptr);  // the count did not go below zero
  system_.ReleaseKestruneDevice(L"KM-2");
  system_.GetKestruneDevice(L"KM-9", first, info);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(info, nullptr);
}

TEST_F(AudioSystemUnitsTest, UnitInUseKeepsItsDeviceWhenDiscoveryLosesIt) {
  UnitNames(kCapture, true);
  std::shared_ptr<IKestruneUnitDevice> device;
  std::shared_ptr<const KestruneUnitDescription> info;
  system_.GetKestruneDevice(L"KM-1", device, info);
  ASSERT_NE(device, nullptr);
  found_ = {Unit(1, L"KM-2", 2, 2, 0)};
  clock_.AdvanceMs(1000);
  // A unit in use stays listed with its device when discovery loses it, so its user does not find
  // it gone.
  EXPECT_EQ(UnitNames(kCapture, true), (std::vector<std::wstring>{L"KM-1", L"KM-2"}));
  EXPECT_EQ(alive_, 1);
  EXPECT_NE(system_.GetKestruneDeviceInfo(L"KM-1"), nullptr);
  std::shared_ptr<IKestruneUnitDevice> again;
  system_.GetKestruneDevice(L"KM-1", again, info);
  EXPECT_EQ(again, nullptr);  // not present: no new user
  device.reset();
  // One release is enough, since the refused get above added no user.
  system_.ReleaseKestruneDevice(L"KM-1");
  EXPECT_EQ(alive_, 0);
  clock_.AdvanceMs(1000);
  // With no user left, the next discovery may drop the unit.
  EXPECT_EQ(UnitNames(kCapture, true), (std::vector<std::wstring>{L"KM-2"}));
}

}  // namespace
}  // namespace media
