// A server that floods the ingest with valid "setup"s and then names the other server active:
// the "server_mode" must not be lost in the flood, and the brain must apply it at once. The
// ingest brain with its real links client on a loopback TCP link to server A, played here by a
// plain socket. The brain is kept busy through the flood (as by a slow storage write), so that
// the messages waiting for it are surely full when the "server_mode" comes; without that only a
// loaded machine fills them. Each test makes several runs (a flood, the "server_mode" to B, then
// one back to A); the tests run apart so that ctest can spread them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_state_info.h"
#include "link_framing.h"
#include "message_templates.h"
#include "storage/typed_value.h"
#include "support/connection_info_file.h"
#include "support/gate.h"
#include "support/plain_server.h"
#include "support/temp_folder.h"
#include "support/test_brain_params.h"
#include "support/wait_for.h"

// Named, so that a unity batch with the other flood test keeps their helpers apart.
namespace server_mode_flood {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The flood: set-ups a second, for how long, sent in batches this often.
constexpr int kSetupsPerSecond = 50000;
constexpr auto kFloodTime = 2s;
constexpr auto kBatchEvery = 10ms;
// Runs per test; the tests together make 20.
constexpr int kRunsPerTest = 5;
constexpr auto kApplyLimit = 1000ms;
// A machine that could not take the flood at its rate (a sanitizer's build, or a loaded machine,
// where the test's send waited on the ingest) reads the megabytes queued ahead of the message
// many times slower: there the message must still come through, within this.
constexpr auto kSlowMachineApplyLimit = 5000ms;
// The set-ups the flood sends when the ingest takes them as fast as they come.
constexpr size_t kFullFlood = static_cast<size_t>(kSetupsPerSecond) * 2;
static_assert(kFloodTime == 2s);
// How long the brain stays busy after the "server_mode" was sent: the link reads it meanwhile.
constexpr auto kBusyAfter = 300ms;

std::string Frame(const nlohmann::json& message) {
  const fake_servers::Bytes frame = fake_servers::EncodeJsonFrame(message);
  return std::string(frame.begin(), frame.end());
}

// "server_mode" that makes the server with index `active` the active one.
std::string ServerModeFrame(int active, uint32_t msgId) {
  return Frame({{"msg", "server_mode"}, {"Mode", 2}, {"RedundancyRole", active}, {"msg_id", msgId}});
}

// Frames of valid "setup"s, each with its own message id (the link lets through one message per
// id) and with the input gain turning between two values, so that each one changes the state:
// the texts are cut around the id once and joined with each new id.
class SetupFrames {
 public:
  SetupFrames() {
    for (int k = 0; k < 2; ++k) {
      nlohmann::json setup = fake_servers::MakeServerMessage("setup", fake_servers::ServerId::A, {});
      setup.update({{"max-chans", 2}, {"gain-in-0", k == 0 ? 0.5 : 0.25}, {"msg_id", kMark}});
      const std::string text = Frame(setup);
      const std::string mark = std::to_string(kMark);
      const size_t at = text.find(mark);
      _head[k] = text.substr(0, at);
      _tail[k] = text.substr(at + mark.size());
    }
  }
  void Append(std::string& batch, uint32_t msgId) const {
    batch += _head[msgId % 2];
    batch += std::to_string(msgId);
    batch += _tail[msgId % 2];
  }

 private:
  static constexpr uint32_t kMark = 987654321;
  std::string _head[2];
  std::string _tail[2];
};

class ServerModeBehindSetupFloodTest : public ::testing::TestWithParam<int> {
 protected:
  ~ServerModeBehindSetupFloodTest() override {
    if (_brain != nullptr) {
      _brain->Stop();
      _brain->Deinit();
    }
  }

  // The brain connected to `_server`, its state record followed.
  void StartBrain() {
    ingest_test::WriteConnectionInfoFile(_temp.Path(), {.portA = _server.Port()});
    _brain = std::make_unique<QorIngest::IngestBrain>(ingest_test::TestBrainParams(_temp.Path()));
    ASSERT_TRUE(_brain->Init().IsOk());
    ASSERT_TRUE(_brain->Start().IsOk());
    ASSERT_TRUE(_server.Accept(30s)) << "the ingest did not connect";
    _brain->DoVoidFuncSync([this] {
      _brain->GetKeyStorage()->Subscribe(L"IngestStateInfo", [this](const std::vector<Storage::NotifyStruct>&) {
        auto state = Storage::GetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(),
                                                                            L"IngestStateInfo");
        if (state == nullptr) return;
        const bool activeB = state->GetRecord().ActiveServer == Redundancy::ServerId::B;
        if (activeB && !_activeB.load()) _activeBSince = Clock::now().time_since_epoch().count();
        _activeB = activeB;
      });
    });
    ASSERT_TRUE(test_support::WaitFor([&] { return ConnectedToA(); }, 30s));
  }

  // The link to A is up and A is the active server.
  bool ConnectedToA() {
    bool connected = false;
    _brain->DoVoidFuncSync([&] {
      auto state = Storage::GetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(),
                                                                          L"IngestStateInfo");
      connected = state != nullptr && state->GetRecord().ConnectionStateA0 == ConnectionState::Connected &&
                  state->GetRecord().ActiveServer == Redundancy::ServerId::A;
    });
    return connected;
  }

  // Set-ups from A, the active server, at the flood's rate for the flood's time; how many were sent.
  size_t Flood() {
    size_t sent = 0;
    const int perBatch = static_cast<int>(kSetupsPerSecond * std::chrono::duration<double>(kBatchEvery).count());
    const auto end = Clock::now() + kFloodTime;
    std::string batch;
    for (auto next = Clock::now(); Clock::now() < end; next += kBatchEvery) {
      batch.clear();
      for (int i = 0; i < perBatch; ++i) _setups.Append(batch, _msgId++);
      if (_server.Send(batch) != batch.size()) break;
      sent += static_cast<size_t>(perBatch);
      // Real time: the flood is a rate of messages in time.
      std::this_thread::sleep_until(next + kBatchEvery);
    }
    return sent;
  }

  // The runs of one test: each a flood, then B named active (timed), then A again.
  void Runs() {
    ASSERT_NO_FATAL_FAILURE(StartBrain());
    int applied = 0;
    std::string delays;
    for (int run = 0; run < kRunsPerTest; ++run) {
      test_support::Gate busy;
      std::thread holder([&] { _brain->DoVoidFuncSync([&] { busy.Enter(); }); });
      const bool held = busy.WaitEntered();
      size_t setups = 0;
      bool modeSent = false;
      auto sent = Clock::now();
      if (held) {
        setups = Flood();
        sent = Clock::now();
        const std::string mode = ServerModeFrame(1, _msgId++);
        modeSent = _server.Send(mode) == mode.size();
        // Real time, on purpose: the brain stays busy for a stretch after the message went, as a
        // brain handling a slow event would, while the link reads what the flood left behind it
        // into the full queue; the delay measured is how long the message then takes.
        std::this_thread::sleep_for(kBusyAfter);
      }
      busy.Release();
      holder.join();
      ASSERT_TRUE(held && modeSent);
#ifndef TREVANNA_SANITIZED
      const bool tookTheFlood = setups * 5 >= kFullFlood * 4;
#else
      const bool tookTheFlood = false;
#endif
      const auto limit = tookTheFlood ? kApplyLimit : kSlowMachineApplyLimit;
      const bool seen = test_support::WaitFor([&] { return _activeB.load(); }, 3 * limit);
      const auto delay = seen ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Clock::time_point(Clock::duration(_activeBSince.load())) - sent)
                              : 3 * limit;
      const bool inTime = seen && delay < limit;
      applied += inTime ? 1 : 0;
      delays += (run == 0 ? "" : ", ") + (seen ? std::to_string(delay.count()) + " ms" : std::string("never")) +
                " (" + std::to_string(setups) + (tookTheFlood ? ")" : ", the machine could not take the flood)");
      EXPECT_TRUE(inTime) << "run " << run << " of " << setups << " set-ups: server_mode "
                          << (seen ? "applied after " + std::to_string(delay.count()) + " ms" : "not applied");
      // A again, once the backlog is handled: it waits behind what is still queued.
      const std::string back = ServerModeFrame(0, _msgId++);
      ASSERT_EQ(_server.Send(back), back.size());
      ASSERT_TRUE(test_support::WaitFor([&] { return !_activeB.load(); }, 30s));
    }
    std::printf("server_mode behind a set-up flood: applied in time in %d of %d runs; delays: %s\n", applied,
                kRunsPerTest, delays.c_str());
  }

  test_support::TempFolder _temp{"server-mode-flood"};
  std::unique_ptr<QorIngest::IngestBrain> _brain;
  ingest_test::PlainServer _server;
  const SetupFrames _setups;
  uint32_t _msgId = 1;
  // Set on the brain thread from the stored state record.
  std::atomic<bool> _activeB{false};
  std::atomic<Clock::rep> _activeBSince{0};
};

TEST_P(ServerModeBehindSetupFloodTest, IsKeptAndAppliedPromptlyInEveryRun) { Runs(); }

INSTANTIATE_TEST_SUITE_P(Batches, ServerModeBehindSetupFloodTest, ::testing::Range(0, 4));

}  // namespace
}  // namespace server_mode_flood
