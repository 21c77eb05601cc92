/*
 * Checks how an audio router builds its set of named devices from a config, mixes playback from
 * several members into one block of interleaved channels, and splits a captured block among
 * members. The routing tests take a RoutingDeviceInfo by name from the router and hand it to
 * InitDevice with a fake member; MixPlayback then pulls from the members and DistributeCapture
 * pushes to them. Both refuse a block whose length is not the period given to the router. The last
 * test follows the router's own state through a callback that can refuse a step.
 */
#include "audiodevs/routers/audio_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace media {
namespace {

constexpr uint32_t kRouterPeriod = 4;

// The map iterates in key order, so the expected lists are sorted by name and not by order of
// creation.
std::vector<std::wstring> Names(const std::map<std::wstring, RoutingDeviceInfo>& set) {
  std::vector<std::wstring> names;
  for (const auto& [name, info] : set) names.push_back(name);
  return names;
}

// Plays a constant per channel: channel c of every frame is value + c.
class ConstantSource final : public IPlaybackRoutingMember {
 public:
  ConstantSource(uint32_t channels, float value) : channels_(channels), value_(value) {}
  uint32_t PullFrames(float* data, uint32_t frames) noexcept override {
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < channels_; ++c) data[f * channels_ + c] = value_ + static_cast<float>(c);
    return frames;
  }

 private:
  uint32_t channels_;
  float value_;
};

class SilentSource final : public IPlaybackRoutingMember {
 public:
  uint32_t PullFrames(float*, uint32_t) noexcept override { return 0; }
};

class RecordingMember final : public ICaptureRoutingMember {
 public:
  explicit RecordingMember(uint32_t channels) : channels_(channels) {}
  bool PushFrames(const float* data, uint32_t frames) noexcept override {
    // assign replaces the last block, so samples holds one block at most. The member's channel
    // count has to equal the NumChannels it is initialised with, since that many samples per frame
    // are read.
    samples.assign(data, data + size_t{frames} * channels_);
    return true;
  }
  std::vector<float> samples;

 private:
  uint32_t channels_;
};

AudioRoutingConfig AllSwitches() {
  AudioRoutingConfig config;
  config.Bypass = config.Mono = config.Stereo = true;
  return config;
}

TEST(AudioRouterTest, BuiltInSetsAndCustomDevices) {
  EXPECT_EQ(Names(MakeRoutingDeviceSet(AllSwitches(), L"Desk", 4)),
            (std::vector<std::wstring>{L"Desk:bypass", L"Desk:mono(01)", L"Desk:mono(02)", L"Desk:mono(03)",
                                       L"Desk:mono(04)", L"Desk:stereo(01:02)", L"Desk:stereo(03:04)"}));

  // An odd channel is left without a pair: 5 channels give 1 bypass, 5 mono and 2 stereo devices.
  const auto five = MakeRoutingDeviceSet(AllSwitches(), L"P", 5);
  EXPECT_EQ(Names(five), (std::vector<std::wstring>{L"P:bypass", L"P:mono(01)", L"P:mono(02)", L"P:mono(03)",
                                                    L"P:mono(04)", L"P:mono(05)", L"P:stereo(01:02)",
                                                    L"P:stereo(03:04)"}));
  const RoutingDeviceInfo& bypass = five.at(L"P:bypass");
  EXPECT_EQ(bypass.NumChannels, 5u);
  ASSERT_EQ(bypass.Routes.size(), 5u);
  // A route is device channel, physical channel, gain. Names count channels from 1 and routes from
  // 0, so stereo(03:04) takes physical channels 2 and 3.
  EXPECT_EQ(bypass.Routes[4], (RouteEntry{4, 4, 1.0f}));
  EXPECT_EQ(five.at(L"P:stereo(03:04)").Routes, (std::vector<RouteEntry>{{0, 2, 1.0f}, {1, 3, 1.0f}}));
  EXPECT_EQ(five.at(L"P:mono(03)").Routes, (std::vector<RouteEntry>{{0, 2, 1.0f}}));

  AudioRoutingConfig config;
  config.Stereo = true;
  EXPECT_TRUE(MakeRoutingDeviceSet(config, L"P", 1).empty());  // no pair in one channel
  // This name is also a built-in one for two channels. The custom entry wins, as its single route
  // at gain 0.5 shows below.
  config.CustomDevices.push_back(RoutingDeviceInfo{L"P:stereo(01:02)", {{0, 1, 0.5f}}, 1});
  config.CustomDevices.push_back(RoutingDeviceInfo{L"Talk", {{0, 0, 1.0f}, {1, 0, 1.0f}}, 2});
  const auto custom = MakeRoutingDeviceSet(config, L"P", 2);
  EXPECT_EQ(Names(custom), (std::vector<std::wstring>{L"P:stereo(01:02)", L"Talk"}));
  EXPECT_EQ(custom.at(L"P:stereo(01:02)").Routes, (std::vector<RouteEntry>{{0, 1, 0.5f}}));

  AudioPlaybackRouter router(config, L"P", 2, 48000, kRouterPeriod);
  RoutingDeviceInfo info;
  EXPECT_TRUE(router.GetRoutingDeviceInfo(L"Talk", info).IsOk());
  EXPECT_EQ(info.NumChannels, 2u);
  // Mono is switched off in this config, so the name does not exist.
  ErrInfo missing = router.GetRoutingDeviceInfo(L"P:mono(01)", info);
  EXPECT_EQ(missing.GetErrorText(), L"Device not found");
}

TEST(AudioRouterTest, PlaybackMixesByRoutesWithoutLimitAndSkipsImpossibleRoutes) {
  AudioRoutingConfig config = AllSwitches();
  config.CustomDevices.push_back(RoutingDeviceInfo{L"Wrong", {{0, 8, 1.0f}}, 1});  // physical channel 8 of 8
  AudioPlaybackRouter router(config, L"P", 8, 48000, kRouterPeriod);
  ConstantSource first(1, 0.75f);
  ConstantSource second(1, 0.5f);
  // A large value makes a stray write obvious. In interleaved data, channel 8 of one frame is
  // channel 0 of the next, which is why channel 0 is checked for silence below.
  ConstantSource wrong(1, 100.0f);
  ConstantSource pair(2, 0.25f);
  SilentSource silent;
  const auto init = [&](IPlaybackRoutingMember* member, const std::wstring& name) {
    RoutingDeviceInfo info;
    ASSERT_TRUE(router.GetRoutingDeviceInfo(name, info).IsOk());
    ASSERT_TRUE(router.InitDevice(member, info).IsOk());
  };
  init(&first, L"P:mono(02)");
  init(&second, L"P:mono(02)");  // a second device object on the same channel
  init(&wrong, L"Wrong");
  init(&pair, L"P:stereo(05:06)");
  init(&silent, L"P:bypass");

  std::vector<float> block(size_t{kRouterPeriod} * 8, 0.0f);
  ASSERT_TRUE(router.MixPlayback(block.data(), kRouterPeriod));
  for (uint32_t f = 0; f < kRouterPeriod; ++f) {
    const float* frame = &block[f * 8];
    EXPECT_FLOAT_EQ(frame[1], 1.25f);  // summed, above full scale
    EXPECT_FLOAT_EQ(frame[4], 0.25f);
    // The second channel of pair plays 0.25 + 1, not a sum of two members; the mono sum in channel
    // 1 is 0.75 + 0.5.
    EXPECT_FLOAT_EQ(frame[5], 1.25f);
    for (uint32_t c : {0u, 2u, 3u, 6u, 7u}) EXPECT_EQ(frame[c], 0.0f) << c;
  }
  // Blocks of another length are not routed.
  std::vector<float> other(size_t{kRouterPeriod + 1} * 8, 0.0f);
  EXPECT_FALSE(router.MixPlayback(other.data(), kRouterPeriod + 1));
  EXPECT_EQ(other, std::vector<float>(other.size(), 0.0f));

  // With no member delivering frames the mix reports false, while one silent member beside playing
  // ones does not cause that.
  AudioPlaybackRouter quiet(config, L"P", 8, 48000, kRouterPeriod);
  RoutingDeviceInfo info;
  ASSERT_TRUE(quiet.GetRoutingDeviceInfo(L"P:bypass", info).IsOk());
  ASSERT_TRUE(quiet.InitDevice(&silent, info).IsOk());
  EXPECT_FALSE(quiet.MixPlayback(block.data(), kRouterPeriod));
}

TEST(AudioRouterTest, CaptureGivesEachDeviceItsChannels) {
  AudioRoutingConfig config = AllSwitches();
  config.CustomDevices.push_back(RoutingDeviceInfo{L"Wrong", {{0, 1, 1.0f}, {1, 8, 1.0f}}, 2});
  config.CustomDevices.push_back(RoutingDeviceInfo{L"Half", {{0, 7, 0.5f}}, 1});
  AudioCaptureRouter router(config, L"P", 8, 48000, kRouterPeriod);
  RecordingMember mono(1);
  RecordingMember wrong(2);
  RecordingMember half(1);
  RecordingMember bypass(8);
  for (auto [member, name] : {std::pair<RecordingMember*, const wchar_t*>{&mono, L"P:mono(03)"}, {&wrong, L"Wrong"},
                              {&half, L"Half"}, {&bypass, L"P:bypass"}}) {
    RoutingDeviceInfo info;
    ASSERT_TRUE(router.GetRoutingDeviceInfo(name, info).IsOk());
    ASSERT_TRUE(router.InitDevice(member, info).IsOk());
  }
  std::vector<float> block(size_t{kRouterPeriod} * 8);
  // Each sample encodes its place as channel + 10 x frame: index 19 is frame 2, channel 3, and
  // holds 23. So half expects 17 x 0.5 = 8.5 in frame 1.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 8) + 10.0f * static_cast<float>(i / 8);
  ASSERT_TRUE(router.DistributeCapture(block.data(), kRouterPeriod));
  ASSERT_EQ(mono.samples.size(), kRouterPeriod);
  ASSERT_EQ(half.samples.size(), kRouterPeriod);
  for (uint32_t f = 0; f < kRouterPeriod; ++f) {
    EXPECT_FLOAT_EQ(mono.samples[f], 2.0f + 10.0f * f);
    EXPECT_FLOAT_EQ(half.samples[f], (7.0f + 10.0f * f) * 0.5f);
  }
  // The member is still given a full block: 2 channels x 4 frames of zeros, although its first
  // route alone would be possible.
  EXPECT_EQ(wrong.samples, std::vector<float>(2 * kRouterPeriod, 0.0f));  // silence, not half a route
  EXPECT_EQ(bypass.samples, block);
  EXPECT_FALSE(router.DistributeCapture(block.data(), kRouterPeriod - 1));
}

TEST(AudioRouterTest, StateChangesReachTheDriverAndItsRefusalUndoesTheStep) {
  AudioCaptureRouter router(AllSwitches(), L"P", 2, 48000, kRouterPeriod);
  std::vector<AudioDeviceState> calls;
  bool refuse = false;
  router.SetStateCallback([&](AudioDeviceState state) {
    // Recorded before the refusal is decided, so refused attempts count in calls as well.
    calls.push_back(state);
    ErrInfo result = ERR_INFO("test");
    if (refuse) result.SetText(L"refused");
    return result;
  });
  RecordingMember a(1);
  RecordingMember b(1);
  RoutingDeviceInfo info;
  ASSERT_TRUE(router.GetRoutingDeviceInfo(L"P:mono(01)", info).IsOk());

  // After a refusal the router is back in Created, which is why the next InitDevice asks the
  // driver again.
  refuse = true;
  ErrInfo refused = router.InitDevice(&a, info);
  EXPECT_EQ(refused.GetErrorText(), L"refused");
  EXPECT_EQ(router.GetRouterState(), AudioDeviceState::Created);
  refuse = false;

  ASSERT_TRUE(router.InitDevice(&a, info).IsOk());
  ASSERT_TRUE(router.InitDevice(&a, info).IsOk());  // already there: nothing to tell
  ASSERT_TRUE(router.InitDevice(&b, info).IsOk());
  RecordingMember stranger(1);
  ErrInfo unknown = router.StartDevice(&stranger);
  EXPECT_EQ(unknown.GetErrorText(), L"Device not found");

  refuse = true;
  ErrInfo notStarted = router.StartDevice(&a);
  EXPECT_FALSE(notStarted.IsOk());
  EXPECT_EQ(router.GetRouterState(), AudioDeviceState::Initialized);
  refuse = false;
  ASSERT_TRUE(router.StartDevice(&a).IsOk());
  ASSERT_TRUE(router.StartDevice(&b).IsOk());  // started already: nothing to tell
  router.StopDevice(&a);                       // b still runs
  router.StopDevice(&b);
  router.DeinitDevice(&a);
  router.DeinitDevice(&b);
  router.DeinitDevice(&b);  // gone already
  // Six calls: Initialized refused then accepted, Started refused then accepted, Initialized when
  // b, the last one running, stops, and Created when b, the last one left, is removed. Steps of
  // one device that leave the router's state as it was add nothing.
  EXPECT_EQ(calls, (std::vector<AudioDeviceState>{AudioDeviceState::Initialized, AudioDeviceState::Initialized,
                                                  AudioDeviceState::Started, AudioDeviceState::Started,
                                                  AudioDeviceState::Initialized, AudioDeviceState::Created}));
}

}  // namespace
}  // namespace media
