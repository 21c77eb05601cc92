/*
 * Drives a Core::BaseBrain through Init, Start, Stop and Deinit and checks which thread runs each
 * piece of work, what is left afterwards and how failures come back. A test brain and its one
 * controller write their lifecycle steps into a shared Journal, so order and thread can be
 * compared afterwards. Brains are built from the fixture's Params(), which point at a temporary
 * root folder; two tests put record files there before Init reads them. Work reaches a brain by
 * Send, SendSync or DoVoidFuncSync, and where a test needs a backlog it parks the brain thread in
 * a handler behind a promise.
 */
#include "brain/base_brain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brain/key_storage_proxy.h"
#include "brain_test_support.h"
#include "foundation/json/json_parse.h"
#include "foundation/threads/thread_id.h"
#include "storage/key_storage_self_check.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using brain_test::BrainFixture;

// CheckDispatch also takes the two ids after this one: 501 for a handler that is removed again and
// 502 for one that throws.
constexpr int32_t kTestEvent = 500;
using CountedEvent = Sync::EventData<kTestEvent, int>;

// What happened, in order, with the thread it happened on.
class Journal {
 public:
  // Both vectors grow under one lock, so index i of _threads belongs to entry i. The id is read
  // here because Add runs on the thread being recorded.
  void Add(std::string what) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.push_back(std::move(what));
    _threads.push_back(CurrentThreadId());
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries;
  }
  // Reports the first match, so a text journaled twice gives only its earliest thread; 0 means
  // that no entry matched.
  uint32_t ThreadOf(const std::string& what) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (size_t i = 0; i < _entries.size(); ++i) {
      if (_entries[i] == what) return _threads[i];
    }
    return 0;
  }

 private:
  std::mutex _mutex;
  std::vector<std::string> _entries;
  std::vector<uint32_t> _threads;
};

class TestBrain;
enum class TestControllerId : int32_t { Main = 1 };

// Journals its own setup, cleanup and destruction. The Journal is held by reference and must
// outlive the controller; the fixture owns it, while each brain is a local of a test body.
class TestController : public Core::Controller<TestBrain, TestControllerId> {
 public:
  TestController(TestBrain* brain, Journal& journal);
  ~TestController() override { _journal.Add("Destroyed"); }
  void Setup() override { _journal.Add("Setup"); }
  // The base call has to stay: the storage listener test expects _subscriptions to be empty after
  // Stop, and nothing in this override empties it.
  void Cleanup() override {
    _journal.Add("Cleanup");
    Controller::Cleanup();
  }
  std::vector<Storage::SubscriptionHandle>& Subscriptions() { return _subscriptions; }

 private:
  Journal& _journal;
};

class TestBrain : public Core::BaseBrain {
 public:
  TestBrain(const Core::BrainInitParams& params, Journal& journal) : BaseBrain(params), _journal(journal) {}
  ErrInfo Init() override {
    _journal.Add("Init");
    // Registered before the base Init, so that a failing Init has a controller to drop.
    auto controller = std::make_unique<TestController>(this, _journal);
    // The raw pointer is taken before ownership moves into the brain. It is valid only until the
    // brain drops its controllers, in a failing Init or in Deinit.
    controller_ = controller.get();
    RegisterController(std::move(controller));
    return BaseBrain::Init();
  }
  TestController* controller_ = nullptr;

 private:
  Journal& _journal;
};

// Defined down here because TestBrain is complete only from this point on, so its pointer can now
// be converted to one of its base class.
TestController::TestController(TestBrain* brain, Journal& journal) : Controller(brain, TestControllerId::Main), _journal(journal) {}

class BaseBrainTest : public BrainFixture {
 protected:
  Journal _journal;
};

TEST_F(BaseBrainTest, LifecycleInOrderWithQueuedEventsHandledBeforeCleanup) {
  TestBrain brain(Params(), _journal);
  ASSERT_TRUE(brain.Init().IsOk());
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // Event 1 waits for the gate, which keeps events 2 to 100 queued until all have been sent.
  // `opened` is copied into the handler; the journal is reached by reference.
  brain.Subscribe(kTestEvent, [&, opened](const Sync::Event& event) {
    const int n = static_cast<const CountedEvent&>(event).data;
    if (n == 1) opened.wait();
    _journal.Add("event " + std::to_string(n));
  });
  ASSERT_TRUE(brain.Start().IsOk());
  // Read while the thread runs, since a stopped queue reports thread id 0.
  const uint32_t brainThread = brain.GetEventQueue().GetThreadId();
  auto* selfCheck = dynamic_cast<Storage::KeyStorageSelfCheck*>(brain.GetKeyStorage().get());
  ASSERT_NE(selfCheck, nullptr);
  for (int n = 1; n <= 100; ++n) brain.Send(std::make_shared<CountedEvent>(n));
  gate.set_value();
  // Has to follow the opening of the gate: Stop waits until the queued events are handled, and
  // event 1 would hold it forever.
  brain.Stop();
  EXPECT_EQ(selfCheck->GetStorageQueueThreadId(), 0u);
  brain.Deinit();
  EXPECT_TRUE(brain.GetControllers().empty());

  std::vector<std::string> expected{"Init", "Setup"};
  for (int n = 1; n <= 100; ++n) expected.push_back("event " + std::to_string(n));
  expected.insert(expected.end(), {"Cleanup", "Destroyed"});
  EXPECT_EQ(_journal.Entries(), expected);
  EXPECT_EQ(_journal.ThreadOf("Setup"), brainThread);
  EXPECT_EQ(_journal.ThreadOf("event 50"), brainThread);
  // Unlike Setup, Cleanup is expected on this thread, the one that called Stop and Deinit.
  EXPECT_EQ(_journal.ThreadOf("Cleanup"), CurrentThreadId());
  // A stopped brain drops what is sent to it and runs synchronous calls on the caller.
  brain.Send(std::make_shared<CountedEvent>(101));
  std::atomic<uint32_t> ranOn{0};
  brain.DoVoidFuncSync([&] { ranOn = CurrentThreadId(); });
  EXPECT_EQ(ranOn.load(), CurrentThreadId());
}

TEST_F(BaseBrainTest, CorruptedStorageFailsInitWithoutControllersUnlessIgnored) {
  // The value breaks off after its colon and WriteRecord adds only the outer closing brace, so the
  // whole file is invalid JSON.
  WriteRecord("Other", "{\"broken\": ");
  {
    TestBrain brain(Params(), _journal);
    const ErrInfo init = brain.Init();
    ASSERT_FALSE(init.IsOk());
    EXPECT_EQ(init.GetErrorText(), L"CANNOT READ STORAGE - JSON FILE(S) CORRUPTED");
    EXPECT_STREQ(init.GetMethod(), "Core::BaseBrain::Init");
    init.MarkHandled();
    EXPECT_TRUE(brain.GetControllers().empty());
    EXPECT_EQ(_journal.Entries(), (std::vector<std::string>{"Init", "Destroyed"}));
    // The controller's subscriptions went with it.
    brain.SendSync(Sync::MakeEvent(Core::ToEventId(Core::BrainEventId::Start)));
    // A third entry would mean that the destroyed controller had still been called.
    EXPECT_EQ(_journal.Entries().size(), 2u);
  }
  EXPECT_FALSE(brain_test::stdfs::exists(RecordFile("BaseBrainConfig-BaseBrainConfig")));

  // Stored "IgnoreStorageReadFailure" lets Init go on, and the configuration is written back.
  WriteRecord("BaseBrainConfig", "{\"IgnoreStorageReadFailure\": true, \"WatchDogTimeoutSec\": 0}");
  {
    // The test has not removed the broken "Other" record, so Init can pass here only through the
    // stored flag.
    TestBrain brain(Params(), _journal);
    ASSERT_TRUE(brain.Init().IsOk());
    EXPECT_EQ(brain.GetControllers().size(), 1u);
    brain.Stop();
    brain.Deinit();
  }
  JSON::Value entry;
  ASSERT_TRUE(JSON::ParseUtf8Text(brain_test::ReadBytes(RecordFile("BaseBrainConfig-BaseBrainConfig")), entry));
  // The record written above held two members. Seven show that the full configuration was written
  // back with the remaining fields filled in, so this count has to follow changes to the stored
  // fields.
  EXPECT_EQ(entry.GetMember(L"value").MemberCount(), 7u);
  EXPECT_TRUE(entry.GetMember(L"value").GetBoolOr(L"IgnoreStorageReadFailure", false));

  // The same through the brain's own default.
  WriteRecord("BaseBrainConfig", "{\"broken\": ");
  Core::BrainInitParams params = Params();
  // This time the record that could hold the flag is itself unreadable, so the permission can come
  // only from the parameters.
  params.ConfigDefaults.IgnoreStorageReadFailure = true;
  TestBrain brain(params, _journal);
  EXPECT_TRUE(brain.Init().IsOk());
  EXPECT_NE(brain.GetKeyStorage()->GetValue(L"BaseBrainConfig"), nullptr);
  brain.Deinit();
}

// The stored record is deleted first and the initial entries go in afterwards, which leaves "Copy"
// alone and a count of 1. The opposite order would delete "Copy" too and give 0.
TEST_F(BaseBrainTest, DeleteAllAtInitThenInitialEntries) {
  WriteRecord("BaseBrainConfig", "{\"WatchDogTimeoutSec\": 0}");
  Core::BrainInitParams params = Params();
  params.DeleteAllAtInit = true;
  auto config = std::make_shared<Core::BaseBrainConfigValue>();
  params.InitialEntries.push_back({L"Copy", config});
  Core::BaseBrain brain(params);
  ASSERT_TRUE(brain.Init().IsOk());
  EXPECT_EQ(brain.GetKeyStorage()->GetValue(L"BaseBrainConfig"), nullptr);
  // Compares pointers, so the storage must hold this very object and not an equal copy.
  EXPECT_EQ(brain.GetKeyStorage()->GetValue(L"Copy"), config);
  EXPECT_EQ(brain.GetKeyStorage()->Count(), 1u);
  brain.Deinit();
}

// Dispatch rules, checked before Start (calling thread) and while the brain thread runs.
void CheckDispatch(Core::BaseBrain& brain) {
  std::vector<std::string> calls;  // touched by one thread at a time
  Core::EventSubscriptionHandle self;
  // The handlers refer to locals of CheckDispatch and some stay subscribed when it returns, so
  // kTestEvent must not be sent to the same brain afterwards.
  auto twice = [&](const Sync::Event&) { calls.push_back("twice"); };
  brain.Subscribe(kTestEvent, twice);
  // `self` is captured by reference because it gets its value only after Subscribe returns; a copy
  // would hold an empty handle.
  self = brain.Subscribe(kTestEvent, [&](const Sync::Event&) {
    calls.push_back("self");
    EXPECT_TRUE(brain.Unsubscribe(self));
    brain.Subscribe(kTestEvent, [&](const Sync::Event&) { calls.push_back("added"); });
  });
  brain.Subscribe(kTestEvent, twice);
  brain.SendSync(std::make_shared<CountedEvent>(1));
  // Removing "self" in mid-dispatch does not skip the second "twice", and the handler added at the
  // end already receives the current event.
  EXPECT_EQ(calls, (std::vector<std::string>{"twice", "self", "twice", "added"}));
  calls.clear();
  brain.SendSync(std::make_shared<CountedEvent>(2));
  EXPECT_EQ(calls, (std::vector<std::string>{"twice", "twice", "added"}));
  EXPECT_FALSE(brain.Unsubscribe(self));
  // A handle made up for an id without subscribers is refused, just like the used one above.
  EXPECT_FALSE(brain.Unsubscribe({kTestEvent + 1, 1}));
  const auto handle = brain.Subscribe(kTestEvent + 1, [](const Sync::Event&) {});
  EXPECT_TRUE(brain.Unsubscribe(handle));
  EXPECT_FALSE(brain.Unsubscribe(handle));
  // A handler's exception reaches SendSync's caller.
  brain.Subscribe(kTestEvent + 2, [](const Sync::Event&) { throw std::runtime_error("handler failed"); });
  EXPECT_THROW(brain.SendSync(Sync::MakeEvent(kTestEvent + 2)), std::runtime_error);
}

// The same checks run on a brain that was never started and then on a running one. The inner block
// ends the first brain before the second uses the same folder.
TEST_F(BaseBrainTest, DispatchOrderAndSubscriptionsChangedByHandlers) {
  {
    Core::BaseBrain brain(Params());
    ASSERT_TRUE(brain.Init().IsOk());
    CheckDispatch(brain);
    brain.Deinit();
  }
  Core::BaseBrain brain(Params());
  ASSERT_TRUE(brain.Init().IsOk());
  ASSERT_TRUE(brain.Start().IsOk());
  CheckDispatch(brain);
  brain.Stop();
  brain.Deinit();
}

TEST_F(BaseBrainTest, DoVoidFuncSyncRunsOnTheBrainThreadAndCarriesExceptionsBack) {
  Core::BaseBrain brain(Params());
  ASSERT_TRUE(brain.Init().IsOk());
  // A plain integer is enough: DoVoidFuncSync returns after the function has run, and the test
  // thread and the worker never call at the same time.
  uint32_t ranOn = 0;
  brain.DoVoidFuncSync([&] { ranOn = CurrentThreadId(); });
  EXPECT_EQ(ranOn, CurrentThreadId());  // before Start: right here

  ASSERT_TRUE(brain.Start().IsOk());
  const uint32_t brainThread = brain.GetEventQueue().GetThreadId();
  std::thread worker([&] {
    brain.DoVoidFuncSync([&] { ranOn = CurrentThreadId(); });
    EXPECT_EQ(ranOn, brainThread);
    EXPECT_THROW(brain.DoVoidFuncSync([] { throw std::invalid_argument("bad"); }), std::invalid_argument);
    // On the brain thread a nested call runs inline, without waiting for itself.
    std::vector<int> order;
    brain.DoVoidFuncSync([&] {
      order.push_back(1);
      brain.DoVoidFuncSync([&] { order.push_back(2); });
      order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(brain.DoVoidFuncSync(std::function<void()>()), std::bad_function_call);
  });
  worker.join();
  // The brain thread went on after the exceptions.
  brain.DoVoidFuncSync([&] { ranOn = CurrentThreadId(); });
  EXPECT_EQ(ranOn, brainThread);
  brain.Stop();
  brain.Deinit();
}

// Holds the brain thread in a handler until released.
class BrainThreadBlocker {
 public:
  // Returns only when the brain thread is inside the handler, so whatever is sent next queues
  // behind it. The brain must be running, or the wait would never end. `entered` is shared because
  // a promise cannot be copied and must live until the handler has used it.
  explicit BrainThreadBlocker(Core::BaseBrain& brain) {
    std::shared_future<void> opened = _gate.get_future().share();
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> hasEntered = entered->get_future();
    brain.Send(Sync::MakeDoVoidFuncEvent([opened, entered] {
      entered->set_value();
      opened.wait();
    }));
    hasEntered.wait();
  }
  ~BrainThreadBlocker() { Release(); }
  // The destructor calls this again after an explicit release, and a second set_value would throw
  // std::future_error; the flag prevents that.
  void Release() {
    if (!_released) _gate.set_value();
    _released = true;
  }

 private:
  std::promise<void> _gate;
  bool _released = false;
};

bool WaitFor(const std::function<bool()>& condition) { return test_support::WaitFor(condition, 10s); }

TEST_F(BaseBrainTest, ReplyTimeoutLeavesTheLateFunctionItsOwnState) {
  Core::BaseBrain brain(Params());
  ASSERT_TRUE(brain.Init().IsOk());
  ASSERT_TRUE(brain.Start().IsOk());
  brain.SetSyncCallTimeout(50ms);
  auto ran = std::make_shared<std::atomic<int>>(0);
  {
    BrainThreadBlocker blocker(brain);
    std::thread worker([&] {
      // The caller's function and its captures go when the call returns.
      auto payload = std::make_unique<std::vector<int>>(1000, 7);
      // The queued call needs its own copy of this function: it reads element 999 after the
      // worker's locals are gone.
      std::function<void()> function = [ran, copy = *payload] { ran->store(copy.at(999)); };
      const auto started = std::chrono::steady_clock::now();
      brain.DoVoidFuncSync(function);
      EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
      // False reports the timeout, yet the function stays queued and still runs later.
      EXPECT_FALSE(brain.TryDoVoidFuncSync([ran] { ran->fetch_add(100); }));
    });
    worker.join();
    EXPECT_EQ(ran->load(), 0);
    EXPECT_TRUE(HasLineContaining(L"Reply timeout"));
    blocker.Release();
    // Both late functions run in the order they were sent: 7 is stored, then 100 added, giving
    // 107. The reverse order would end at 7.
    EXPECT_TRUE(WaitFor([&] { return ran->load() == 107; }));
  }
  brain.Stop();
  brain.Deinit();
}

TEST_F(BaseBrainTest, ControllersCleanupUnsubscribesTheirStorageListeners) {
  TestBrain brain(Params(), _journal);
  ASSERT_TRUE(brain.Init().IsOk());
  int calls = 0;
  // Handing the handle to the controller makes its cleanup responsible for ending the
  // subscription.
  brain.controller_->Subscriptions().push_back(
      brain.GetKeyStorage()->Subscribe(L"k", [&](const std::vector<Storage::NotifyStruct>&) { ++calls; }));
  brain.GetKeyStorage()->SetValue(L"k", std::make_shared<Core::BaseBrainConfigValue>(), nullptr);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(brain.Start().IsOk());
  brain.Stop();
  EXPECT_TRUE(brain.controller_->Subscriptions().empty());
  brain.GetKeyStorage()->SetValue(L"k", nullptr, nullptr);
  EXPECT_EQ(calls, 1);
  brain.Deinit();
}

// Registration works without Init. Id 0 and the second id 3 are turned away and leave the list as
// it was, with one controller.
TEST_F(BaseBrainTest, RegisterControllerRefusesIdZeroAndDuplicates) {
  Core::BaseBrain brain(Params());
  EXPECT_FALSE(brain.RegisterController(std::make_unique<Core::BaseController>(0)));
  EXPECT_TRUE(brain.RegisterController(std::make_unique<Core::BaseController>(3)));
  EXPECT_FALSE(brain.RegisterController(std::make_unique<Core::BaseController>(3)));
  EXPECT_EQ(brain.GetControllers().size(), 1u);
}

}  // namespace
