// Ten seconds of a simulated input on the real clock: the headers come back at the device's
// rate, within half a percent.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"
#include "audiodevs/backends/wave/wave_api.h"
#include "support/wave_test_support.h"

namespace wave {
namespace {

// Queues each header again as it comes back (from the test's thread: a device's callback must
// not call the device). A second of headers keeps the input fed however late the test thread
// runs, so what is counted is the device's clock alone.
TEST(WaveCadenceTest, CompletesPeriodsAtTheRealRate) {
  SimulatedWaveBackend backend(wave_test::Devices(LR"([{"Name": "In", "Direction": "Input"}])"));
  ScopedWaveBackend scope(backend);
  wave_test::MessageRecorder recorder;
  WaveHandle in = nullptr;
  ASSERT_EQ(WaveInOpen(&in, 0, wave_test::Format(2, 48000), wave_test::MessageRecorder::Callback(),
                       recorder.Instance()),
            kWaveOk);
  std::vector<std::vector<uint8_t>> memory(100, std::vector<uint8_t>(480 * 4));
  std::vector<std::unique_ptr<WaveHeader>> headers;
  for (std::vector<uint8_t>& bytes : memory) {
    headers.push_back(std::make_unique<WaveHeader>());
    headers.back()->Data = bytes.data();
    headers.back()->BufferLength = static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(WaveInPrepareHeader(in, headers.back().get()), kWaveOk);
    ASSERT_EQ(WaveInAddBuffer(in, headers.back().get()), kWaveOk);
  }
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(WaveInStart(in), kWaveOk);
  size_t requeued = 0;
  while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(10)) {
    if (!recorder.WaitFor(kWaveInDataMessage, requeued + 1)) break;
    const std::vector<wave_test::MessageRecorder::Message> messages = recorder.Messages();
    for (; requeued < messages.size() - 1; ++requeued) {
      ASSERT_EQ(WaveInAddBuffer(in, messages[requeued + 1].header), kWaveOk);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const size_t completed = recorder.Count(kWaveInDataMessage);
  ASSERT_EQ(WaveInClose(in), kWaveOk);
  const double expected = seconds * 100.0;  // 10 ms periods
  EXPECT_NEAR(static_cast<double>(completed), expected, expected * 0.005);
}

}  // namespace
}  // namespace wave
