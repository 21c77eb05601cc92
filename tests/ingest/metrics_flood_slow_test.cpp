// A server that floods the ingest with "get_metrics" and never reads what comes back: the ingest
// brain with its real links client on a loopback TCP link to a server played here by a plain
// socket, so that nothing the server side keeps counts in the process's memory. The ingest must
// grow no queue with the flood (each request used to queue its own 12 KB answer, and the brain
// queued every request), apply a "setup" sent behind the flood at once, and stop at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/metrics/kinds/gauge.h"
#include "foundation/metrics/registry.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_state_info.h"
#include "link_framing.h"
#include "message_templates.h"
#include "storage/typed_value.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"
#include "support/connection_info_file.h"
#include "support/plain_server.h"
#include "support/test_brain_params.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The flood: requests a second, for how long, sent in batches this often.
constexpr int kRequestsPerSecond = 50000;
constexpr auto kFloodTime = 10s;
constexpr auto kBatchEvery = 10ms;
constexpr int kGauges = 120;

std::string Frame(const nlohmann::json& message) {
  const fake_servers::Bytes frame = fake_servers::EncodeJsonFrame(message);
  return std::string(frame.begin(), frame.end());
}

class MetricsFloodTest : public ::testing::Test {
 protected:
  ~MetricsFloodTest() override {
    if (_brain != nullptr) {
      _brain->Stop();
      _brain->Deinit();
    }
  }


  test_support::TempFolder _temp{"metrics-flood"};
  // When the brain stored the gain that the "setup" behind the flood carries; set on the brain thread.
  std::atomic<bool> _setupApplied{false};
  std::unique_ptr<QorIngest::IngestBrain> _brain;
};

TEST_F(MetricsFloodTest, APeerThatFloodsRequestsAndNeverReadsGrowsNoQueueAndASetupBehindItIsAppliedAndStopIsQuick) {
  ingest_test::PlainServer server;
  // Server A on the plain server's port with one link, no server B.
  ingest_test::WriteConnectionInfoFile(_temp.Path(), {.portA = server.Port()});
  _brain = std::make_unique<QorIngest::IngestBrain>(ingest_test::TestBrainParams(_temp.Path()));
  ASSERT_TRUE(_brain->Init().IsOk());
  // As many metrics as the program collects while it streams: an answer of about 12 KB.
  auto& gauges = _brain->GetMetricsRegistry().Add<metrics::Gauge>("flood_test_level", "a stand-in for the stream's metrics");
  for (int i = 0; i < kGauges; ++i) gauges.Add({{"channel", "input-channel-" + std::to_string(i)}}).Set(i);
  ASSERT_TRUE(_brain->Start().IsOk());
  ASSERT_TRUE(server.Accept(30s)) << "the ingest did not connect";
  _brain->DoVoidFuncSync([this] {
    _brain->GetKeyStorage()->Subscribe(L"IngestStateInfo", [this](const std::vector<Storage::NotifyStruct>&) {
      auto state = Storage::GetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(),
                                                                          L"IngestStateInfo");
      if (state != nullptr && state->GetRecord().InputGains == std::vector<float>{0.5f}) _setupApplied = true;
    });
  });
  ASSERT_TRUE(test_support::WaitFor(
      [&] {
        std::shared_ptr<const QorIngest::IngestStateInfoValue> state;
        _brain->DoVoidFuncSync([&] {
          state = Storage::GetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(),
                                                                          L"IngestStateInfo");
        });
        return state != nullptr && state->GetRecord().ConnectionStateA0 == ConnectionState::Connected &&
               state->GetRecord().ActiveServer == Redundancy::ServerId::A;
      },
      30s));

  // One request answered (into a socket nobody reads) before the resident size is taken.
  server.Send(Frame({{"msg", "get_metrics"}, {"msg_id", 1}}));
  // Real time: nothing announces the answer made; the pause lets its first allocations settle.
  std::this_thread::sleep_for(500ms);
  const long before = test_support::ResidentKilobytes();

  uint32_t msgId = 2;
  size_t requests = 0;
  long largest = before;
  const auto floodEnd = Clock::now() + kFloodTime;
  const int perBatch = static_cast<int>(kRequestsPerSecond * std::chrono::duration<double>(kBatchEvery).count());
  for (auto next = Clock::now(); Clock::now() < floodEnd; next += kBatchEvery) {
    std::string batch;
    for (int i = 0; i < perBatch; ++i) batch += Frame({{"msg", "get_metrics"}, {"msg_id", msgId++}});
    if (server.Send(batch) == batch.size()) requests += static_cast<size_t>(perBatch);
    largest = std::max(largest, test_support::ResidentKilobytes());
    std::this_thread::sleep_until(next + kBatchEvery);
  }

  nlohmann::json setup = fake_servers::MakeServerMessage("setup", fake_servers::ServerId::A, {});
  setup.update({{"max-chans", 2}, {"gain-in-0", 0.5}, {"msg_id", msgId++}});
  const auto setupSent = Clock::now();
  ASSERT_EQ(server.Send(Frame(setup)), Frame(setup).size());
  const bool applied = test_support::WaitFor([&] { return _setupApplied.load(); }, 5s);
  const auto setupTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - setupSent);
  largest = std::max(largest, test_support::ResidentKilobytes());
  const long growthKiB = largest - before;

  // The program's stop: the brain stops, then its controllers and links go.
  const auto stopStart = Clock::now();
  _brain->Stop();
  _brain->Deinit();
  _brain.reset();
  const auto stopTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopStart);

  std::printf("flood: %zu requests sent; memory growth %ld KiB; setup applied %s after %lld ms; stop %lld ms\n",
              requests, growthKiB, applied ? "" : "NOT", static_cast<long long>(setupTime.count()),
              static_cast<long long>(stopTime.count()));
  // The flood must have been a flood: the ingest read at least a tenth of it.
  EXPECT_GE(requests, static_cast<size_t>(kRequestsPerSecond / 10 * 10));
  EXPECT_LT(growthKiB, 16 * 1024);
  EXPECT_TRUE(applied);
  EXPECT_LT(setupTime, 1000ms);
  EXPECT_LT(stopTime, 2000ms);
}

}  // namespace
