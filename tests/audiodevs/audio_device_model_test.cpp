// The audio device model's values: the reference's JSON form with its logged fallbacks, the
// name tables, and the settings kinds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audiodevs/audio_device.h"
#include "audiodevs/audio_device_init_settings.h"
#include "audiodevs/audio_device_ref.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "support/counting_debug_log.h"

namespace media {
namespace {

// Both texts are compared whole with the logged lines, so a change of wording in the reader has to
// be made here too.
constexpr const wchar_t* kTypeError = L"ERROR: Can't read JSON audio device type. Set def value Undefined";
constexpr const wchar_t* kDriverError = L"ERROR: Can't read JSON audio driver type. Set def value Platform";

TEST(AudioDeviceRefTest, WritesExactlyThreeMembers) {
  const AudioDeviceRef ref{L"Default", AudioDeviceDirection::Capture, AudioDriverType::Platform};
  JSON::Value json;
  // The stale member makes the target a filled object first. It is missing from the expected text,
  // so ToJson replaces what the value held instead of adding to it.
  json[L"Stale"].SetInt32(1);
  ref.ToJson(json);
  EXPECT_EQ(json.ToString(), L"{\"DriverType\":\"Platform\",\"Name\":\"Default\",\"Type\":\"Capture\"}");

  // The default values are also what FromJson falls back to: empty name, Undefined, Platform.
  const AudioDeviceRef fresh;
  EXPECT_EQ(fresh, (AudioDeviceRef{L"", AudioDeviceDirection::Undefined, AudioDriverType::Platform}));
}

TEST(AudioDeviceRefTest, ReadsWithLoggedFallbacks) {
  struct Case {
    const wchar_t* json;
    AudioDeviceRef expected;
    std::vector<std::wstring> lines;  // written whatever the log level, in this order
    bool read = true;                 // false: a present member is not a text, or no object
  };
  using D = AudioDeviceDirection;
  using T = AudioDriverType;
  // Enum names match by exact case, so "capture" and "asio" fall back and log. An absent member
  // still reads as true, while a present one of the wrong kind gives false and the other members
  // are still read. A bad name is the quiet failure: it becomes empty with no line.
  const std::vector<Case> cases = {
      {L"{\"DriverType\":\"ASIO\",\"Name\":\"Line 1/2\",\"Type\":\"Playback\"}", {L"Line 1/2", D::Playback, T::ASIO}, {}},
      {L"{\"DriverType\":\"Emulation\",\"Name\":\"Sim\",\"Type\":\"Undefined\"}", {L"Sim", D::Undefined, T::Emulation}, {}},
      {L"{}", {L"", D::Undefined, T::Platform}, {kTypeError, kDriverError}},
      {L"{\"Name\":\"Mic\",\"Type\":\"capture\",\"DriverType\":\"Kestrune\"}", {L"Mic", D::Undefined, T::Kestrune}, {kTypeError}},
      {L"{\"Name\":\"Out\",\"Type\":\"Playback\",\"DriverType\":\"asio\"}", {L"Out", D::Playback, T::Platform}, {kDriverError}},
      {L"{\"Name\":7,\"Type\":\"Capture\",\"DriverType\":\"Router\"}", {L"", D::Capture, T::Router}, {}, false},
      {L"{\"Name\":\"In\",\"Type\":2,\"DriverType\":\"Router\"}", {L"In", D::Undefined, T::Router}, {kTypeError}, false},
      {L"[1]", {L"", D::Undefined, T::Platform}, {kTypeError, kDriverError}, false},
  };
  for (const Case& c : cases) {
    ScopedCountingDebugLog log;
    log.Log().SetLoggingLevel(-1);  // the lines are written even with every level off
    JSON::Value json;
    ASSERT_TRUE(JSON::ParseText(c.json, json));
    // The start values differ from the fallbacks, which shows that missing members are overwritten
    // and not kept: for {} the old name, Capture and Internet become empty, Undefined and
    // Platform.
    AudioDeviceRef ref{L"old", D::Capture, T::Internet};
    EXPECT_EQ(ref.FromJson(json), c.read) << c.json;
    EXPECT_EQ(ref, c.expected) << c.json;
    std::vector<std::wstring> lines;
    for (const auto& line : log.Log().Lines()) lines.push_back(line.text);
    // Whole vectors are compared, so the order counts too: the direction line comes before the
    // driver line.
    EXPECT_EQ(lines, c.lines) << c.json;
  }
}

// All 3 x 7 pairs are built by casting numbers. An enumerator added past 2 or 6 is not covered
// until the loop bound is raised.
TEST(AudioDeviceRefTest, RoundTripsEveryDirectionAndDriver) {
  ScopedCountingDebugLog log;
  for (int direction = 0; direction <= 2; ++direction) {
    for (int driver = 0; driver <= 6; ++driver) {
      const AudioDeviceRef ref{L"Dev \u00e9", static_cast<AudioDeviceDirection>(direction),
                               static_cast<AudioDriverType>(driver)};
      JSON::Value json;
      ref.ToJson(json);
      AudioDeviceRef read;
      EXPECT_TRUE(read.FromJson(json));
      EXPECT_EQ(read, ref) << json.ToString();
    }
  }
  // Equality alone would not be enough, since Undefined and Platform are also the fallback values.
  // An empty log proves that their names were recognised.
  EXPECT_EQ(log.Log().Count(), 0u);

  // Names compare exactly.
  EXPECT_NE((AudioDeviceRef{L"default", AudioDeviceDirection::Capture, AudioDriverType::Platform}),
            (AudioDeviceRef{L"Default", AudioDeviceDirection::Capture, AudioDriverType::Platform}));
}

TEST(AudioDeviceEnumsTest, NameTables) {
  EXPECT_EQ(GetAudioDeviceDirectionName(AudioDeviceDirection::Capture), L"Capture");
  EXPECT_EQ(GetAudioDeviceDirectionName(AudioDeviceDirection::Playback), L"Playback");
  EXPECT_EQ(GetAudioDeviceDirectionName(static_cast<AudioDeviceDirection>(3)), L"");
  EXPECT_EQ(GetAudioDriverTypeName(AudioDriverType::NullDevice), L"NullDevice");
  EXPECT_EQ(GetAudioDriverTypeName(AudioDriverType::Internet), L"Internet");
  EXPECT_EQ(GetAudioDriverTypeName(static_cast<AudioDriverType>(7)), L"");

  // Listed in numeric order, because the index is cast to the state: Draining at index 3 must be
  // state 3.
  const std::vector<std::wstring_view> states = {L"Created", L"Initialized", L"Started", L"Draining", L"Recovery"};
  for (size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(GetAudioDeviceStateName(static_cast<AudioDeviceState>(i)), states[i]);
  }
  EXPECT_EQ(GetAudioDeviceStateName(static_cast<AudioDeviceState>(5)), L"");

  ScopedCountingDebugLog log;
  EXPECT_EQ(ReadAudioDeviceDirection(L"Playback"), AudioDeviceDirection::Playback);
  EXPECT_EQ(ReadAudioDriverType(L"Router"), AudioDriverType::Router);
  EXPECT_EQ(log.Log().Count(), 0u);
  // One line is logged for each of the two fallbacks, and empty text counts as an unknown name.
  EXPECT_EQ(ReadAudioDeviceDirection(L"PLAYBACK"), AudioDeviceDirection::Undefined);
  EXPECT_EQ(ReadAudioDriverType(L""), AudioDriverType::Platform);
  EXPECT_EQ(log.Log().Count(), 2u);
}

TEST(AudioDeviceInitSettingsTest, EachKindAnswersOnlyForItself) {
  std::vector<std::unique_ptr<AudioDeviceInitSettings>> all;
  all.push_back(std::make_unique<AudioDeviceInitSettings>());
  auto asio = std::make_unique<AudioDeviceInitSettingsASIO>();
  asio->ChannelRanges = {{0, 1}, {4, 7}};
  all.push_back(std::move(asio));
  all.push_back(std::make_unique<AudioDeviceInitSettingsKestrune>());
  all.push_back(std::make_unique<AudioDeviceInitSettingsEmulation>());

  // Rows follow the order of all, with the base record first, and columns are ASIO, Kestrune,
  // Emulation. The base record answers to none of them.
  const std::vector<std::vector<bool>> expected = {
      {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}};
  for (size_t i = 0; i < all.size(); ++i) {
    AudioDeviceInitSettings& settings = *all[i];
    const AudioDeviceInitSettings& constSettings = settings;
    EXPECT_EQ((std::vector<bool>{settings.AsAsio() != nullptr, settings.AsKestrune() != nullptr,
                                 settings.AsEmulation() != nullptr}),
              expected[i])
        << i;
    EXPECT_EQ(constSettings.AsAsio(), settings.AsAsio());
    EXPECT_EQ(constSettings.AsKestrune(), settings.AsKestrune());
    EXPECT_EQ(constSettings.AsEmulation(), settings.AsEmulation());
    EXPECT_TRUE(settings.Realtime);
    EXPECT_FALSE(settings.ClientFlag);
    EXPECT_EQ(settings.BufferSizeSamples, 0u);
  }
  // asio was moved into the list and is null by now, so its ranges are reached through the
  // element.
  EXPECT_EQ(all[1]->AsAsio()->ChannelRanges, (std::vector<ChannelRange>{{0, 1}, {4, 7}}));
  EXPECT_EQ(all[3]->AsEmulation()->SinGenInfo.Frequency, 1000u);
  EXPECT_EQ(all[3]->AsEmulation()->SinGenInfo.LevelDb, 0.0);
  // The elements are held by base pointer, so clearing them relies on a virtual destructor to free
  // what the derived records own, such as the channel ranges.
  all.clear();  // each destroyed as its kind (the sanitizer build checks)
}

}  // namespace
}  // namespace media
