// The server message controller's share of a server message: a "setup" with a new gain waiting
// at server A's links, announced as the links do (brain event 6) and handled on the brain thread
// (popped, state record copied, set-up applied, new record stored with its listeners), and a link
// change (brain event 5) that stores
// the record and sends "connections_state" to both servers. Reference, same run: as many bare
// events through the same running brain to a handler that does nothing. Counters: events per
// second.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/text/utf8.h"
#include "ingest/app/ingest_application.h"
#include "ingest/app/ingest_entry.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/server/server_link_events.h"
#include "protocol/messages/product_msgs.h"
#include "support/temp_folder.h"

namespace {

constexpr int kEventsPerBatch = 2000;
constexpr int32_t kReferenceEventId = 900001;

// Takes every message and drops it, and hands out the messages a benchmark made wait at server A:
// the controller's work without a network.
class SinkLinks final : public Redundancy::IJsonDoubleServerClient {
 public:
  void Receive(const Network::JsonMsgPtr& message) {
    std::lock_guard<std::mutex> lock(_mutex);
    _incoming.push_back(message);
  }

  ErrInfo SetupConnections(ErrInfo& error, const Redundancy::JsonDoubleServerLinkConfig&) override { return error; }
  bool ControlLinkToServer(Redundancy::RedundancyRole, bool) override { return true; }
  void SetTimeouts(Redundancy::RedundancyRole, const Network::JsonTcpTimeouts&) override {}
  Network::JsonTcpTimeouts GetTimeouts(Redundancy::RedundancyRole) override { return {}; }
  void SetBinaryEnabled(Redundancy::RedundancyRole, bool, bool) override {}
  bool IsConnected(uint32_t) override { return false; }
  uint32_t GetLinkStates() override { return 0; }
  void CleanupConnections() override {}
  bool Send(const Network::JsonMsgPtr&, Redundancy::RedundancyRole) override { return true; }
  bool SendAnswer(const std::wstring&, const Network::IJsonTcpConnect::AnswerMaker&,
                  Redundancy::RedundancyRole) override {
    return true;
  }
  Network::JsonMsgPtr PopIncoming(Redundancy::RedundancyRole server) override {
    std::lock_guard<std::mutex> lock(_mutex);
    if (server != Redundancy::RedundancyRole::A || _incoming.empty()) return nullptr;
    Network::JsonMsgPtr message = std::move(_incoming.front());
    _incoming.pop_front();
    return message;
  }

 private:
  std::mutex _mutex;
  std::deque<Network::JsonMsgPtr> _incoming;
};

class RunningIngest {
 public:
  RunningIngest() {
    RegisterProgramStoredTypes();
    _brain = std::make_unique<QorIngest::IngestBrain>(
        IngestApplication::MakeBrainInitParams(Utf8ToWide(_folder.Path().string())),
        [links = _links](Network::INetManager&, const Redundancy::JsonDoubleServerClientParams&) { return links; });
    _ok = _brain->Init().IsOk() && _brain->Start().IsOk();
    _brain->Subscribe(kReferenceEventId, [](const Sync::Event&) {});
    // Server A connected and active, so its set-up is taken.
    PostLinkStates(0, 1);
    _brain->DoVoidFuncSync([] {});
  }
  ~RunningIngest() {
    if (_ok) _brain->Stop();
    _brain->Deinit();
  }

  bool Ok() const { return _ok; }
  QorIngest::IngestBrain& Brain() { return *_brain; }
  SinkLinks& Links() { return *_links; }
  void PostLinkStates(uint32_t server, uint32_t bits) {
    _brain->Send(std::make_shared<Sync::DoubleServerTcpConnChangedEvent>(
        Sync::DoubleServerTcpConnChangedEventData{server, bits}));
  }

 private:
  test_support::TempFolder _folder{"server-controller-bench"};
  const std::shared_ptr<SinkLinks> _links = std::make_shared<SinkLinks>();
  std::unique_ptr<QorIngest::IngestBrain> _brain;
  bool _ok = false;
};

void BM_SetupMessageHandled(benchmark::State& state) {
  RunningIngest ingest;
  if (!ingest.Ok()) {
    state.SkipWithError("the ingest did not start");
    return;
  }
  // Two set-ups that differ in one gain, so every one stores a new record.
  std::shared_ptr<Network::JsonMsg> setups[2];
  for (int i = 0; i < 2; ++i) {
    auto setup = std::make_shared<Network::Quorvel::JsonMsgSetup>();
    setup->GainIn = {0.25f + 0.25f * static_cast<float>(i)};
    setups[i] = setup;
  }
  int64_t total = 0;
  for (auto _ : state) {
    // One message and its event at a time, as a server that sends no faster than it is served.
    for (int i = 0; i < kEventsPerBatch; ++i) {
      ingest.Links().Receive(setups[i & 1]);
      ingest.Brain().Send(std::make_shared<Sync::DoubleServerTcpMessageEvent>(Sync::DoubleServerTcpMessageEventData{0}));
    }
    ingest.Brain().DoVoidFuncSync([] {});
    total += kEventsPerBatch;
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_SetupMessageHandled)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkChangeHandled(benchmark::State& state) {
  RunningIngest ingest;
  if (!ingest.Ok()) {
    state.SkipWithError("the ingest did not start");
    return;
  }
  int64_t total = 0;
  for (auto _ : state) {
    // B's link up and down: each one a new record and two "connections_state", every other one
    // a login.
    for (int i = 0; i < kEventsPerBatch; ++i) ingest.PostLinkStates(1, static_cast<uint32_t>(i & 1));
    ingest.Brain().DoVoidFuncSync([] {});
    total += kEventsPerBatch;
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_LinkChangeHandled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same number of events through the same brain to an empty handler.
void BM_BareBrainEvent(benchmark::State& state) {
  RunningIngest ingest;
  if (!ingest.Ok()) {
    state.SkipWithError("the ingest did not start");
    return;
  }
  const Sync::EventPtr event = Sync::MakeEvent(kReferenceEventId);
  int64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kEventsPerBatch; ++i) ingest.Brain().Send(event);
    ingest.Brain().DoVoidFuncSync([] {});
    total += kEventsPerBatch;
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_BareBrainEvent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
