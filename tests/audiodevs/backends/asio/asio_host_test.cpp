// The ASIO-style host layer: calls without a driver, the driver list and its names, loading
// with the previous driver restored after a failed load, the host's message answers, and the
// simulated driver: its limits, rates, channel information, failure script, its callback
// thread on the manual clock and its loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/json/json_parse.h"
#include "foundation/time/clock.h"
#include "foundation/time/frame_clock.h"
#include "audiodevs/backends/asio/asio_driver_list.h"
#include "audiodevs/backends/asio/asio_host.h"
#include "audiodevs/backends/asio/simulated_asio_driver.h"
#include "support/wave_test_support.h"

namespace asio {
namespace {

using namespace std::chrono_literals;

// Drives the free ASIO calls against drivers described in JSON. Configs parses the text,
// ScopedAsioDrivers installs the result, and Drivers lists the names and loads one. The loaded
// driver is shared state behind the free functions, so a test has to install, load, create buffers
// and start in that order. Block callbacks are recorded in g_seen, which outlives a single test
// and is emptied by the fixture's Load. The fixture also installs a manual clock, so blocks come
// due as a test advances it, or run at once through RunBlock.
std::vector<SimulatedAsioDriverConfig> Configs(const std::wstring& json) {
  JSON::Value value;
  // EXPECT rather than ASSERT: gtest's fatal assertions return without a value, which does not
  // compile in a function that returns a vector.
  EXPECT_TRUE(JSON::ParseText(json, value));
  std::vector<SimulatedAsioDriverConfig> drivers;
  EXPECT_TRUE(JSON::FieldCodec<std::vector<SimulatedAsioDriverConfig>>::Read(value, drivers));
  return drivers;
}

// What the host callbacks of a test saw.
struct Seen {
  // Guards both vectors: the driver's callback thread appends while the test's thread clears and
  // reads.
  std::mutex mutex;
  std::vector<int32_t> halves;
  // The clock's counter at each callback, at the same index as its entry in halves.
  std::vector<uint64_t> ticks;
} g_seen;

// Both pushes happen under one lock, so halves and ticks keep the same length.
AsioTime* OnBlock(AsioTime*, int32_t half, int32_t) {
  std::lock_guard<std::mutex> lock(g_seen.mutex);
  g_seen.halves.push_back(half);
  g_seen.ticks.push_back(foundation::CurrentClock().PerfCounter());
  return nullptr;
}
// Forwards to OnBlock, so a block is recorded the same way whichever of the two callback forms the
// driver uses.
void OnSwitch(int32_t half, int32_t direct) { OnBlock(nullptr, half, direct); }
void OnRate(double) {}
int32_t OnMessage(int32_t selector, int32_t value, void*, double*) { return AnswerAsioMessage(selector, value); }
// Has static storage, so the pointer given to ASIOCreateBuffers stays valid for as long as a
// driver may call back.
constexpr Callbacks kCallbacks{&OnSwitch, &OnRate, &OnMessage, &OnBlock};

TEST(AsioHostTest, EveryCallWithoutADriverIsNotPresent) {
  ScopedAsioDrivers none({});
  DriverInfo info;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0;
  double rate = 0;
  ChannelInfo channel;
  BufferInfo buffer;
  int64_t position = 0;
  int64_t time = 0;
  EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
  EXPECT_EQ(ASIOGetChannels(&a, &b), ASE_NotPresent);
  EXPECT_EQ(ASIOGetBufferSize(&a, &b, &c, &d), ASE_NotPresent);
  EXPECT_EQ(ASIOGetSampleRate(&rate), ASE_NotPresent);
  EXPECT_EQ(ASIOSetSampleRate(44100.0), ASE_NotPresent);
  EXPECT_EQ(ASIOGetChannelInfo(&channel), ASE_NotPresent);
  EXPECT_EQ(ASIOCreateBuffers(&buffer, 1, 64, &kCallbacks), ASE_NotPresent);
  EXPECT_EQ(ASIOGetLatencies(&a, &b), ASE_NotPresent);
  EXPECT_EQ(ASIOStart(), ASE_NotPresent);
  EXPECT_EQ(ASIOStop(), ASE_NotPresent);
  EXPECT_EQ(ASIOOutputReady(), ASE_NotPresent);
  EXPECT_EQ(ASIOGetSamplePosition(&position, &time), ASE_NotPresent);
  EXPECT_EQ(ASIODisposeBuffers(), ASE_NotPresent);
  EXPECT_EQ(ASIOExit(), ASE_NotPresent);
}

TEST(AsioHostTest, DriverNamesAndLoadingWithTheFormerDriverRestored) {
  // Too long for a listed name, as a description and as a key. Four configured drivers therefore
  // give three names, and list indexes differ from positions in the JSON: key-d is fourth there
  // but has index 2.
  const std::wstring longText(128, L'x');
  ScopedAsioDrivers installed(Configs(LR"([{"Key": "key-a", "Description": "Studio A"},
      {"Key": "key-b", "Description": ")" + longText + LR"(", "Failures": [{"Call": "Load", "Nth": 1}]},
      {"Key": ")" + longText + LR"("},
      {"Key": "key-d"}])"));
  Drivers drivers;
  ASSERT_EQ(drivers.GetCount(), 3u);
  EXPECT_EQ(drivers.GetName(0), L"Studio A");
  EXPECT_EQ(drivers.GetName(1), L"key-b");  // the description does not fit
  EXPECT_EQ(drivers.GetName(2), L"key-d");  // neither fits: left out
  // The lookup is case-sensitive, and -1 means not found.
  EXPECT_EQ(drivers.Find(L"studio a"), -1);

  EXPECT_FALSE(drivers.LoadDriver(L"Nobody"));
  EXPECT_EQ(drivers.GetCurrentIndex(), -1);
  ASSERT_TRUE(drivers.LoadDriver(L"Studio A"));
  EXPECT_EQ(drivers.GetCurrentIndex(), 0);
  EXPECT_FALSE(drivers.LoadDriver(L"key-b"));  // its load fails: Studio A comes back
  EXPECT_EQ(drivers.GetCurrentIndex(), 0);
  // One load was asked for by name, the other is the reload after key-b failed. Calls are counted
  // under the key, not the listed name.
  EXPECT_EQ(installed.GetCallCount(L"key-a", AsioCall::Load), 2u);
  DriverInfo info;
  ASSERT_EQ(ASIOInit(&info), ASE_OK);
  // The driver reports its key here, although the list shows its description.
  EXPECT_STREQ(info.name, "key-a");
  // The script fails only the first load of key-b, so the second goes through and replaces Studio
  // A.
  ASSERT_TRUE(drivers.LoadDriver(L"key-b"));
  EXPECT_EQ(drivers.GetCurrentIndex(), 1);
  drivers.RemoveCurrentDriver();
  EXPECT_EQ(GetLoadedDriver(), nullptr);
  EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
}

TEST(AsioHostTest, HostMessageAnswers) {
  // With kAsioSelectorSupported, the value is the selector being asked about. Being supported and
  // the direct answer are separate: time code is reported as supported (1), yet asking for it
  // directly gives 0. The engine version answers with a number, 2, not with yes or no.
  const struct {
    int32_t selector;
    int32_t value;
    int32_t answer;
  } cases[] = {{kAsioSelectorSupported, kAsioEngineVersion, 1}, {kAsioSelectorSupported, kAsioResetRequest, 1},
               {kAsioSelectorSupported, kAsioBufferSizeChange, 0}, {kAsioSelectorSupported, kAsioResyncRequest, 1},
               {kAsioSelectorSupported, kAsioLatenciesChanged, 1}, {kAsioSelectorSupported, kAsioSupportsTimeInfo, 1},
               {kAsioSelectorSupported, kAsioSupportsTimeCode, 1}, {kAsioSelectorSupported, kAsioMMCCommand, 0},
               {kAsioSelectorSupported, kAsioSupportsInputMonitor, 1}, {kAsioEngineVersion, 0, 2},
               {kAsioResetRequest, 0, 1}, {kAsioBufferSizeChange, 0, 0}, {kAsioResyncRequest, 0, 1},
               {kAsioLatenciesChanged, 0, 1}, {kAsioSupportsTimeInfo, 0, 1}, {kAsioSupportsTimeCode, 0, 0},
               {99, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(AnswerAsioMessage(c.selector, c.value), c.answer) << c.selector << "/" << c.value;
}

class SimulatedDriverTest : public ::testing::Test {
 protected:
  // Loads the first listed name, so the JSON needs a driver whose description or key fits as a
  // name.
  void Load(const std::wstring& json) {
    installed_ = std::make_unique<ScopedAsioDrivers>(Configs(json));
    drivers_ = std::make_unique<Drivers>();
    ASSERT_TRUE(drivers_->LoadDriver(drivers_->GetName(0)));
    // The tests need RunBlock, WaitForBlocks and GetBlockCount, which belong to the simulated
    // driver; the cast gives null for a driver of another type.
    driver_ = dynamic_cast<SimulatedAsioDriver*>(GetLoadedDriver());
    ASSERT_NE(driver_, nullptr);
    // Drops what an earlier test in the same process recorded.
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    g_seen.halves.clear();
    g_seen.ticks.clear();
  }
  // Lets go of the list while the installed drivers and the manual clock still exist.
  void TearDown() override { drivers_.reset(); }

  // Declared first because clockScope_ refers to it; members are destroyed in reverse, so the
  // clock goes last.
  foundation::ManualClock clock_;
  foundation::ScopedClock clockScope_{clock_};
  std::unique_ptr<ScopedAsioDrivers> installed_;
  std::unique_ptr<Drivers> drivers_;
  // Borrowed from the host layer, not owned; set by Load.
  SimulatedAsioDriver* driver_ = nullptr;
};

TEST_F(SimulatedDriverTest, ReportsItsConfigurationAndRefusesWhatItCannotDo) {
  // Three inputs share two listed types: input 0 gets 16, inputs 1 and 2 get 40. The script lets
  // the first ASIOGetChannels pass and fails the second with -999, which is ASE_HWMalfunction.
  Load(LR"([{"Key": "sim", "Inputs": 3, "Outputs": 2, "InputTypes": [16, 40], "SampleRate": 0,
             "Rates": [44100, 48000], "MinSize": 64, "MaxSize": 512, "PreferredSize": 128, "Granularity": 32,
             "InputLatency": 7, "OutputLatency": 9, "OutputReady": false,
             "Failures": [{"Call": "ASIOGetChannels", "Nth": 2, "Result": -999}]}])");
  int32_t inputs = 0;
  int32_t outputs = 0;
  ASSERT_EQ(ASIOGetChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 3);
  EXPECT_EQ(outputs, 2);
  EXPECT_EQ(ASIOGetChannels(&inputs, &outputs), ASE_HWMalfunction);
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t preferred = 0;
  int32_t granularity = 0;
  ASSERT_EQ(ASIOGetBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  EXPECT_EQ((std::vector<int32_t>{minimum, maximum, preferred, granularity}), (std::vector<int32_t>{64, 512, 128, 32}));
  // Starts at -1 so that the 0.0 below must have been written by the call: a configured rate of 0
  // is reported as it is until a rate is set.
  double rate = -1;
  ASSERT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 0.0);
  // 96000 is not among the listed rates, 44100 is.
  EXPECT_EQ(ASIOSetSampleRate(96000.0), ASE_NoClock);
  ASSERT_EQ(ASIOSetSampleRate(44100.0), ASE_OK);
  ASSERT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 44100.0);
  EXPECT_EQ(ASIOOutputReady(), ASE_NotPresent);

  // Input 2 and output 0: the first number is the input flag, the second the channel.
  BufferInfo buffers[2] = {{1, 2, {}}, {0, 0, {}}};
  // 1024 is above the maximum of 512, which is a wrong mode. Input 3 is one past the last of three
  // inputs, which is a wrong parameter. Neither refusal stands in the way of the valid call after
  // them.
  EXPECT_EQ(ASIOCreateBuffers(buffers, 2, 1024, &kCallbacks), ASE_InvalidMode);
  BufferInfo missing{1, 3, {}};
  EXPECT_EQ(ASIOCreateBuffers(&missing, 1, 128, &kCallbacks), ASE_InvalidParameter);
  ASSERT_EQ(ASIOCreateBuffers(buffers, 2, 128, &kCallbacks), ASE_OK);
  ASSERT_NE(buffers[0].buffers[0], nullptr);
  ASSERT_NE(buffers[0].buffers[1], nullptr);
  ChannelInfo info;
  info.channel = 2;
  info.isInput = 1;
  ASSERT_EQ(ASIOGetChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTDSDInt8NER8);  // the last listed type repeats
  // Active means that buffers were created for the channel: input 2 has them, input 1 below does
  // not.
  EXPECT_EQ(info.isActive, 1);
  // Names count from 1 while channels count from 0.
  EXPECT_STREQ(info.name, "Input 3");
  info.channel = 1;
  ASSERT_EQ(ASIOGetChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.isActive, 0);
  info.channel = 3;
  EXPECT_EQ(ASIOGetChannelInfo(&info), ASE_InvalidParameter);
  int32_t inputLatency = 0;
  int32_t outputLatency = 0;
  ASSERT_EQ(ASIOGetLatencies(&inputLatency, &outputLatency), ASE_OK);
  EXPECT_EQ(inputLatency, 7);
  EXPECT_EQ(outputLatency, 9);
}

TEST_F(SimulatedDriverTest, CallsBackEveryBlockAtItsRateAlternatingHalves) {
  Load(LR"([{"Key": "sim", "Inputs": 1, "Outputs": 1, "SampleRate": 44100,
             "Failures": [{"Call": "ASIOStart", "Nth": 1, "Result": -997}]}])");
  BufferInfo buffers[2] = {{1, 0, {}}, {0, 0, {}}};
  ASSERT_EQ(ASIOCreateBuffers(buffers, 2, 256, &kCallbacks), ASE_OK);
  EXPECT_EQ(ASIOStart(), ASE_InvalidMode);  // scripted
  // The manual clock stands still between here and the start, so this is also the driver's own
  // starting time.
  const uint64_t started = clock_.PerfCounter();
  ASSERT_EQ(ASIOStart(), ASE_OK);
  // 256 frames at 44100 last about 5.805 ms. Taking each deadline from the frame count since the
  // start, 1536 frames for block 6, keeps rounding from adding up over the blocks.
  const foundation::FrameClock frames(started, 44100, 0);
  for (uint64_t block = 1; block <= 6; ++block) {
    // Runs in step with the driver's thread: take its deadline, move the clock exactly there, then
    // wait until the block is counted. Without that wait the next round could read the old
    // deadline again.
    const uint64_t deadline = wave_test::WaitForDeadline(clock_);
    EXPECT_EQ(deadline, frames.TicksOfFrame(block * 256));
    clock_.AdvanceTo(deadline);
    ASSERT_TRUE(driver_->WaitForBlocks(block, 5s));
  }
  // Stopped before the lock is taken: OnBlock needs the same mutex, so a callback still running
  // could not finish while the test held it.
  ASSERT_EQ(ASIOStop(), ASE_OK);
  std::lock_guard<std::mutex> lock(g_seen.mutex);
  EXPECT_EQ(g_seen.halves, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
  int64_t position = 0;
  int64_t time = 0;
  ASSERT_EQ(ASIOGetSamplePosition(&position, &time), ASE_OK);
  // The position is the first frame of the latest block: after six blocks it is 1280, not 1536.
  EXPECT_EQ(position, 5 * 256);
}

TEST_F(SimulatedDriverTest, InputsRecordTheOutputsOfTheBlockBefore) {
  Load(LR"([{"Key": "sim", "Inputs": 2, "Outputs": 1, "InputTypes": [18], "OutputTypes": [18]}])");
  BufferInfo buffers[3] = {{1, 0, {}}, {1, 1, {}}, {0, 0, {}}};
  ASSERT_EQ(ASIOCreateBuffers(buffers, 3, 32, &kCallbacks), ASE_OK);
  // Each half gets its own byte, 0x10 or 0x11, so the comparisons can tell which half was
  // recorded. A sample takes 4 bytes, 128 for a block.
  for (int half = 0; half < 2; ++half) std::memset(buffers[2].buffers[half], 0x10 + half, 32 * 4);
  // Runs a block directly, with no ASIOStart and no move of the clock.
  driver_->RunBlock();  // half 0 records output half 1
  EXPECT_EQ(std::memcmp(buffers[0].buffers[0], buffers[2].buffers[1], 32 * 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(buffers[1].buffers[0]), static_cast<uint8_t*>(buffers[1].buffers[0]) + 128),
            std::vector<uint8_t>(128, 0));  // no output 1: silence
  // The halves swap: block 1 fills input half 1 from output half 0. OnBlock writes no output, so
  // the patterns are still there.
  driver_->RunBlock();
  EXPECT_EQ(std::memcmp(buffers[0].buffers[1], buffers[2].buffers[0], 32 * 4), 0);
  EXPECT_EQ(driver_->GetBlockCount(), 2u);
}

TEST_F(SimulatedDriverTest, InputsHearTheOutputsThroughTheConfiguredEcho) {
  // 16-bit output, float inputs: the echo converts both ways. Block 32, 40 frames more, two taps.
  Load(LR"([{"Key": "sim", "Inputs": 2, "Outputs": 1, "InputTypes": [19], "OutputTypes": [16],
             "LoopbackDelay": 40, "LoopbackResponse": [0.5, -0.25]}])");
  BufferInfo buffers[3] = {{1, 0, {}}, {1, 1, {}}, {0, 0, {}}};
  ASSERT_EQ(ASIOCreateBuffers(buffers, 3, 32, &kCallbacks), ASE_OK);
  // Uses the input number as the index into buffers, which works because the two inputs come first
  // in the array.
  const auto heard = [&](int half, int input) {
    const float* samples = static_cast<const float*>(buffers[input].buffers[half]);
    return std::vector<float>(samples, samples + 32);
  };
  driver_->RunBlock();
  // 16384 / 32768 = 0.5. It is written after block 0 has run, as a host would fill that half, and
  // picked up by the next block.
  static_cast<int16_t*>(buffers[2].buffers[0])[3] = 16384;  // the host plays 0.5 at frame 3 of block 0
  driver_->RunBlock();
  // Block 1 covers frames 32 to 63, before the echo arrives at 75.
  EXPECT_EQ(heard(1, 0), std::vector<float>(32, 0.0f));
  driver_->RunBlock();
  // Frame 3 + one block + 40 = 75, which is frame 11 of block 2 (half 0).
  std::vector<float> expected(32, 0.0f);
  // 0.5 * 0.5 from the first tap, then 0.5 * -0.25 one frame later from the second. These values
  // are exact in binary, so the vectors can be compared for equality.
  expected[11] = 0.25f;
  expected[12] = -0.125f;
  EXPECT_EQ(heard(0, 0), expected);
  EXPECT_EQ(heard(0, 1), std::vector<float>(32, 0.0f));  // no output 1: silence
}

TEST_F(SimulatedDriverTest, AnEchoDelayBeyondItsBoundMakesNoBuffers) {
  // The driver still loads with this delay; the refusal comes when buffers are created.
  Load(LR"([{"Key": "sim", "LoopbackDelay": 192001}])");
  BufferInfo buffers[2] = {{1, 0, {}}, {0, 0, {}}};
  EXPECT_EQ(ASIOCreateBuffers(buffers, 2, 32, &kCallbacks), ASE_InvalidMode);
}

}  // namespace
}  // namespace asio
