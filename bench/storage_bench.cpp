// Key storage: SetValue with one listener notified per change, beside the bare work it is made
// of (an ordered-map insert and a std::function call) in the same run.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/key_storage.h"
#include "storage/key_storage_self_check.h"
#include "storage/value.h"

namespace {

struct BenchRecord {
  int32_t Number = 0;
  static constexpr std::wstring_view TypeId = L"BenchRecord";
  static const JSON::FieldTable<BenchRecord>& Fields() {
    // Built on the first call and shared by all later ones.
    static const JSON::FieldTable<BenchRecord> table{JSON::Field(L"Number", &BenchRecord::Number)};
    return table;
  }
};
using BenchValue = Storage::Value<BenchRecord, &BenchRecord::TypeId, true>;

// Makes the keys Record-0, Record-1 and so on before the timed loop, so building strings is not
// measured.
std::vector<std::wstring> MakeKeys(size_t count) {
  std::vector<std::wstring> keys;
  for (size_t i = 0; i < count; ++i) keys.push_back(L"Record-" + std::to_wstring(i));
  return keys;
}

constexpr size_t kKeys = 1000;

void BM_KeyStorageSetValueNotify(benchmark::State& state) {
  // A local storage object called directly, without the factory that the next benchmark uses.
  Storage::KeyStorage storage;
  size_t notified = 0;
  // Adds the number of changes in each call, so a call that carried several would still count in
  // full.
  storage.SubscribeAll([&notified](const std::vector<Storage::NotifyStruct>& changes) { notified += changes.size(); });
  const std::vector<std::wstring> keys = MakeKeys(kKeys);
  // One value is shared by all keys, so the loop measures storing a pointer and not making a
  // record.
  const Storage::ValuePtr value = std::make_shared<BenchValue>();
  size_t i = 0;
  for (auto _ : state) {
    storage.SetValue(keys[i], value, nullptr);
    // Goes from 999 back to 0, so after the first 1000 iterations every key has been set before.
    if (++i == kKeys) i = 0;
  }
  // Keeps the listener's count in use, so the compiler cannot drop it as a dead result.
  benchmark::DoNotOptimize(notified);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyStorageSetValueNotify);

// The same through the thread check, as the service creates its storage.
void BM_CheckedKeyStorageSetValueNotify(benchmark::State& state) {
  // The listener, keys and value match the benchmark above, so the difference between the two is
  // the cost of what the factory returns.
  std::shared_ptr<Storage::IKeyStorage> storage = Storage::CreateKeyStorage();
  size_t notified = 0;
  storage->SubscribeAll([&notified](const std::vector<Storage::NotifyStruct>& changes) { notified += changes.size(); });
  const std::vector<std::wstring> keys = MakeKeys(kKeys);
  const Storage::ValuePtr value = std::make_shared<BenchValue>();
  size_t i = 0;
  for (auto _ : state) {
    storage->SetValue(keys[i], value, nullptr);
    if (++i == kKeys) i = 0;
  }
  benchmark::DoNotOptimize(notified);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckedKeyStorageSetValueNotify);

// Reference: insert-or-assign into a std::map and one std::function call per change.
void BM_ReferenceMapInsertAndFunctionCall(benchmark::State& state) {
  std::map<std::wstring, Storage::ValuePtr> map;
  size_t notified = 0;
  // Held as std::function so that each call goes through its type erasure instead of being a plain
  // lambda call.
  std::function<void(const std::wstring&, const Storage::ValuePtr&)> listener =
      [&notified](const std::wstring&, const Storage::ValuePtr&) { ++notified; };
  const std::vector<std::wstring> keys = MakeKeys(kKeys);
  const Storage::ValuePtr value = std::make_shared<BenchValue>();
  size_t i = 0;
  for (auto _ : state) {
    // The first 1000 iterations add a node and copy the key; later ones only find the node and
    // replace its pointer. All keys share the prefix Record-, so each comparison passes seven
    // equal characters before it can differ.
    map.insert_or_assign(keys[i], value);
    // Passes the key and value by reference, with no vector of changes to build.
    listener(keys[i], value);
    if (++i == kKeys) i = 0;
  }
  benchmark::DoNotOptimize(notified);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceMapInsertAndFunctionCall);

}  // namespace
