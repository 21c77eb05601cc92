/*
 * Drives the storage proxy of a running brain from threads other than the brain's own. The fixture
 * starts a fresh brain for each test and takes its proxy; calls made inside OnWorker are carried
 * out on the brain thread while the worker waits for the reply. Results are checked through the
 * proxy again or straight in the brain's storage by way of DoVoidFuncSync. The last test holds the
 * brain thread in a handler, so calls time out first and run later.
 */
#include "brain/key_storage_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "brain/base_brain.h"
#include "brain_test_support.h"
#include "foundation/threads/thread_id.h"
#include "storage/operation_info.h"

namespace {

using namespace std::chrono_literals;

// A small in-memory record for the proxy tests.
struct Counter {
  int32_t Count = 0;
  static constexpr std::wstring_view TypeId = L"ProxyTestCounter";
  static const JSON::FieldTable<Counter>& Fields() {
    static const JSON::FieldTable<Counter> table{JSON::Field(L"Count", &Counter::Count)};
    return table;
  }
};
using CounterValue = Storage::Value<Counter, &Counter::TypeId, false>;

Storage::ValuePtr MakeCounter(int32_t count) {
  auto value = std::make_shared<CounterValue>();
  value->Count = count;
  return value;
}

// The proxy and the thread id are taken only once the brain has started. A failed ASSERT in SetUp
// skips the test body, but TearDown still runs.
class KeyStorageProxyTest : public brain_test::BrainFixture {
 protected:
  void SetUp() override {
    _brain = std::make_unique<Core::BaseBrain>(Params());
    ASSERT_TRUE(_brain->Init().IsOk());
    ASSERT_TRUE(_brain->Start().IsOk());
    _proxy = _brain->GetStorageProxy();
    _brainThread = _brain->GetEventQueue().GetThreadId();
  }
  void TearDown() override {
    _brain->Stop();
    _brain->Deinit();
  }
  // Runs fn on a worker thread and waits for it.
  template <typename Fn>
  void OnWorker(Fn fn) {
    // The join keeps the tests' by-reference captures valid. A failed ASSERT inside fn leaves only
    // fn, not the test, and an exception that escapes fn would end the program.
    std::thread worker(fn);
    worker.join();
  }

  std::unique_ptr<Core::BaseBrain> _brain;
  // Declared after _brain, so it is released before the brain is destroyed.
  std::shared_ptr<Storage::IKeyStorage> _proxy;
  uint32_t _brainThread = 0;
};

TEST_F(KeyStorageProxyTest, ChangesFromAWorkerNotifyOnTheBrainThreadAndAreVisibleAtOnce) {
  std::vector<uint32_t> listenerThreads;  // brain thread only
  std::vector<std::wstring> operations;
  OnWorker([&] {
    const auto handle = _proxy->Subscribe(L"counter", [&](const std::vector<Storage::NotifyStruct>& changes) {
      listenerThreads.push_back(CurrentThreadId());
      for (const auto& change : changes) operations.push_back(change.context ? change.context->operation : L"");
    });
    EXPECT_NE(handle, Storage::kUnissuedSubscriptionHandle);
    _proxy->SetValue(L"counter", MakeCounter(3), Storage::MakeSystemOperationInfo(L"Test::Set"));
    Storage::ValuePtr seen;
    // Reads the brain's own storage on its own thread, so the check does not depend on the proxy's
    // reads.
    _brain->DoVoidFuncSync([&] { seen = _brain->GetKeyStorage()->GetValue(L"counter"); });
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(dynamic_cast<const CounterValue&>(*seen).Count, 3);
    // Compares pointers: the proxy hands out the stored object itself, not a copy.
    EXPECT_EQ(_proxy->GetValue(L"counter"), seen);

    // Neither key is "counter", so the listener stays silent and the lists checked at the end keep
    // one entry each.
    _proxy->SetValues({{L"a", MakeCounter(1)}, {L"b", MakeCounter(2)}}, nullptr);
    EXPECT_EQ(_proxy->Count(), 4u);  // "BaseBrainConfig" too
    // The call appends: the one element already here plus "counter", "a" and "b" makes 4.
    std::vector<Storage::ValuePtr> values{MakeCounter(0)};
    EXPECT_TRUE(_proxy->GetValuesOfType(values, L"ProxyTestCounter"));
    EXPECT_EQ(values.size(), 4u);
    std::vector<Storage::KeyValueEntry> entries;
    EXPECT_TRUE(_proxy->GetEntriesOfType(entries, L"ProxyTestCounter"));
    EXPECT_EQ(entries.size(), 3u);
    int visited = 0;
    _proxy->ForEachOfType(L"ProxyTestCounter", [&](const std::wstring&, const Storage::ValuePtr&) {
      EXPECT_EQ(CurrentThreadId(), _brainThread);
      // Returning false ends the walk: the first visit gives 1 < 2, the second 2 < 2, so the third
      // record is not visited.
      return ++visited < 2;
    });
    EXPECT_EQ(visited, 2);
    EXPECT_TRUE(_proxy->Unsubscribe(handle));
    EXPECT_FALSE(_proxy->Unsubscribe(handle));
  });
  EXPECT_EQ(listenerThreads, std::vector<uint32_t>{_brainThread});
  EXPECT_EQ(operations, std::vector<std::wstring>{L"Test::Set"});
}

TEST_F(KeyStorageProxyTest, ContextsCannotBeSetThroughTheProxy) {
  OnWorker([&] {
    EXPECT_FALSE(_proxy->SetContext(Storage::MakeSystemOperationInfo(L"Test::Context")));
    EXPECT_EQ(_proxy->GetContext(), nullptr);
    const Storage::ContextScope scope = _proxy->MakeContextScope(Storage::MakeSystemOperationInfo(L"Test::Scope"));
    EXPECT_FALSE(scope.IsActive());
    _proxy->ResetContext();
  });
  Storage::OperationContext inner;
  // Asks the inner storage directly, since the proxy's GetContext returning null would not show
  // that the storage's context stayed unset.
  _brain->DoVoidFuncSync([&] { inner = _brain->GetKeyStorage()->GetContext(); });
  EXPECT_EQ(inner, nullptr);
}

TEST_F(KeyStorageProxyTest, ProxyCallsFromAListenerOnTheBrainThreadRunAtOnce) {
  std::atomic<int> nested{-1};
  OnWorker([&] {
    // This listener runs on the brain thread while SetValue is still in progress. A proxy call
    // that queued itself and waited here would wait for its own thread.
    _proxy->Subscribe(L"x", [&](const std::vector<Storage::NotifyStruct>&) {
      nested = static_cast<int>(_proxy->Count());
      _proxy->PutValue(L"quiet", MakeCounter(9));
    });
    _proxy->SetValue(L"x", MakeCounter(1), nullptr);
  });
  // "BaseBrainConfig" and "x": the new value is already stored when listeners run, and "quiet" is
  // added only after the count.
  EXPECT_EQ(nested.load(), 2);
  EXPECT_NE(_proxy->GetValue(L"quiet"), nullptr);
}

TEST_F(KeyStorageProxyTest, DeleteAllKeepsListenersAndClearDropsThem) {
  std::atomic<int> deletions{0};
  std::atomic<int> calls{0};
  OnWorker([&] {
    // Stored before the subscription, so this change is not among the counted calls.
    _proxy->SetValue(L"a", MakeCounter(1), nullptr);
    _proxy->SubscribeAll([&](const std::vector<Storage::NotifyStruct>& changes) {
      ++calls;
      for (const auto& change : changes) deletions += change.newValue == nullptr ? 1 : 0;
    });
    _proxy->DeleteAllValues();
    EXPECT_TRUE(_proxy->IsEmpty());
    _proxy->SetValue(L"b", MakeCounter(2), nullptr);
    // One call carried both deletions and one came from "b", so the listener outlived
    // DeleteAllValues.
    EXPECT_EQ(calls.load(), 2);
    _proxy->Clear();
    _proxy->SetValue(L"c", MakeCounter(3), nullptr);
  });
  EXPECT_EQ(deletions.load(), 2);  // "a" and "BaseBrainConfig"
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(KeyStorageProxyTest, AListenersExceptionReachesTheCaller) {
  OnWorker([&] {
    _proxy->SubscribeType(L"ProxyTestCounter",
                          [](const std::vector<Storage::NotifyStruct>&) { throw std::runtime_error("listener"); });
    // The throw happens on the brain thread and is raised again in the waiting worker.
    EXPECT_THROW(_proxy->SetValue(L"a", MakeCounter(1), nullptr), std::runtime_error);
  });
  // The value is stored before listeners are told, so the exception does not undo the write.
  EXPECT_NE(_proxy->GetValue(L"a"), nullptr);
}

TEST_F(KeyStorageProxyTest, TimedOutCallsReturnDefaultsAndRunLaterOnTheirOwnCopies) {
  _brain->SetSyncCallTimeout(30ms);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto entered = std::make_shared<std::promise<void>>();
  _brain->Send(Sync::MakeDoVoidFuncEvent([opened, entered] {
    entered->set_value();
    opened.wait();
  }));
  // Without this wait the calls below could reach the brain thread before the blocking handler and
  // be answered in time.
  entered->get_future().wait();

  auto listened = std::make_shared<std::atomic<int>>(0);
  OnWorker([&] {
    auto key = std::make_unique<std::wstring>(L"late");
    _proxy->SetValue(*key, MakeCounter(5), nullptr);
    // Frees the key while the call is still queued, so the late call has to work on its own copy.
    key.reset();
    EXPECT_EQ(_proxy->GetValue(L"late"), nullptr);
    // A default and not a fact: the storage still holds "BaseBrainConfig".
    EXPECT_TRUE(_proxy->IsEmpty());
    EXPECT_EQ(_proxy->Count(), 0u);
    // The counter is captured by shared pointer because the late subscription outlives this
    // worker's locals.
    const auto handle = _proxy->SubscribeAll([listened](const std::vector<Storage::NotifyStruct>&) { ++*listened; });
    EXPECT_EQ(handle, Storage::kUnissuedSubscriptionHandle);
    EXPECT_NE(handle, 0u);
    EXPECT_FALSE(_proxy->Unsubscribe(handle));
    // Gone before the gate opens, so the late call must not write its results here.
    std::vector<Storage::ValuePtr> values;
    EXPECT_FALSE(_proxy->GetValuesOfType(values, L"ProxyTestCounter"));
  });
  gate.set_value();
  // Restored before the next calls, which wait behind the late ones and need more than the short
  // limit.
  _brain->SetSyncCallTimeout(Core::BaseBrain::kSyncCallTimeout);
  // The late calls ran in order on the brain thread: the value is there, the listener registered.
  OnWorker([&] {
    EXPECT_NE(_proxy->GetValue(L"late"), nullptr);
    _proxy->SetValue(L"more", MakeCounter(6), nullptr);
  });
  // Only "more" counts: "late" was stored before the subscription, as the calls ran in the order
  // they were made.
  EXPECT_EQ(listened->load(), 1);
  EXPECT_TRUE(HasLineContaining(L"Reply timeout"));
}

}  // namespace
