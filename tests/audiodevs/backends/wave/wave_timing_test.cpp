// The sample clock of simulated devices on the manual clock: headers complete exactly when the
// skewed clock passes their ends, and two runs give the same buffers at the same times.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/time/clock.h"
#include "foundation/time/frame_clock.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"
#include "audiodevs/backends/wave/wave_api.h"
#include "support/wave_test_support.h"

namespace wave {
namespace {

using wave_test::MessageRecorder;

struct Completion {
  uint64_t ticks;
  std::vector<uint8_t> data;
  bool operator==(const Completion&) const = default;
};

// Records `periods` periods of a sine input at +100 ppm, stepping the manual clock from one
// deadline to the next and queuing each header again as it comes back.
std::vector<Completion> RecordRun(size_t periods) {
  foundation::ManualClock clock;
  foundation::ScopedClock clockScope(clock);
  SimulatedWaveBackend backend(wave_test::Devices(
      LR"([{"Name": "In", "Direction": "Input", "SkewPpm": 100, "Source": {"Kind": "Sine", "Frequency": 997}}])"));
  ScopedWaveBackend scope(backend);
  MessageRecorder recorder;
  WaveHandle in = nullptr;
  EXPECT_EQ(WaveInOpen(&in, 0, wave_test::Format(2, 48000), MessageRecorder::Callback(), recorder.Instance()),
            kWaveOk);
  std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(480 * 4));
  std::vector<std::unique_ptr<WaveHeader>> headers;
  for (std::vector<uint8_t>& bytes : memory) {
    headers.push_back(std::make_unique<WaveHeader>());
    headers.back()->Data = bytes.data();
    headers.back()->BufferLength = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(WaveInPrepareHeader(in, headers.back().get()), kWaveOk);
    EXPECT_EQ(WaveInAddBuffer(in, headers.back().get()), kWaveOk);
  }
  EXPECT_EQ(WaveInStart(in), kWaveOk);
  std::vector<Completion> completions;
  for (size_t i = 0; i < periods; ++i) {
    const uint64_t deadline = wave_test::WaitForDeadline(clock);
    clock.AdvanceTo(deadline);
    EXPECT_TRUE(recorder.WaitFor(kWaveInDataMessage, i + 1));
    const MessageRecorder::Message message = recorder.Messages().back();
    completions.push_back({message.ticks, message.data});
    EXPECT_EQ(WaveInAddBuffer(in, message.header), kWaveOk);
  }
  EXPECT_EQ(WaveInClose(in), kWaveOk);
  return completions;
}

TEST(WaveTimingTest, TwoManualClockRunsGiveTheSameBuffersAtTheSameTimes) {
  const std::vector<Completion> first = RecordRun(40);
  const std::vector<Completion> second = RecordRun(40);
  ASSERT_EQ(first.size(), 40u);
  EXPECT_EQ(first, second);
  // Each header ends where the skewed sample clock passes its last frame.
  const foundation::FrameClock clock(foundation::ManualClock::kDefaultPerfCounter, 48000, 100);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].ticks, clock.TicksOfFrame((i + 1) * 480)) << i;
    EXPECT_EQ(first[i].data.size(), 480u * 4);
  }
  EXPECT_NE(first[0].data, first[1].data);
}

}  // namespace
}  // namespace wave
