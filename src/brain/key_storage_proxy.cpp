/*
 * Lets other threads use a key storage that belongs to the brain thread. Each storage operation is
 * packed into a function that owns copies of its arguments, run through the brain's
 * TryDoVoidFuncSync, and its result handed back to the caller. Operations with a result go through
 * Call, which substitutes a fallback when the work did not run in time; the others go through Run,
 * which reports nothing. Context handling stays local and inert.
 */
#include "brain/key_storage_proxy.h"

#include <utility>

#include "brain/base_brain.h"

namespace Storage {
namespace {

class KeyStorageProxy final : public IKeyStorage {
 public:
  KeyStorageProxy(Core::BaseBrain* brain, std::shared_ptr<IKeyStorage> storage)
      : _brain(brain), _storage(std::move(storage)) {}

  // No context is held here: the argument is ignored, GetContext yields null and SetContext
  // refuses. A context reaches the storage only as an argument of SetValue or SetValues.
  ContextScope MakeContextScope(OperationContext) override { return ContextScope(this, false); }
  OperationContext GetContext() override { return nullptr; }
  bool SetContext(OperationContext) override { return false; }
  void ResetContext() override {}

  ValuePtr GetValue(const std::wstring& key) override {
    // The key is captured by copy, since the caller's reference may be gone when a late function
    // runs. Null also stands for a timeout.
    return Call<ValuePtr>(nullptr, [key](IKeyStorage& s) { return s.GetValue(key); });
  }

  bool GetValuesOfType(std::vector<ValuePtr>& out, const std::wstring& typeName) override {
    using Result = std::pair<bool, std::vector<ValuePtr>>;
    // Collects into a local vector because `out` belongs to the caller and must not be touched
    // after a timeout. Results are appended: with 2 values in `out` and 3 found, it ends with 5; a
    // timeout adds none and returns false.
    Result result = Call<Result>({false, {}}, [typeName](IKeyStorage& s) {
      Result read;
      read.first = s.GetValuesOfType(read.second, typeName);
      return read;
    });
    out.insert(out.end(), result.second.begin(), result.second.end());
    return result.first;
  }

  bool GetEntriesOfType(std::vector<KeyValueEntry>& out, const std::wstring& typeName) override {
    std::vector<KeyValueEntry> entries = Call<std::vector<KeyValueEntry>>({}, [typeName](IKeyStorage& s) {
      std::vector<KeyValueEntry> read;
      s.GetEntriesOfType(read, typeName);
      return read;
    });
    out.insert(out.end(), entries.begin(), entries.end());
    return !out.empty();
  }

  void SetValue(const std::wstring& key, ValuePtr value, OperationContext context) override {
    Run([key, value, context](IKeyStorage& s) { s.SetValue(key, value, context); });
  }

  void SetValues(const std::vector<KeyValueEntry>& items, OperationContext context) override {
    Run([items, context](IKeyStorage& s) { s.SetValues(items, context); });
  }

  void PutValue(const std::wstring& key, ValuePtr value) override {
    Run([key, value](IKeyStorage& s) { s.PutValue(key, value); });
  }

  SubscriptionHandle Subscribe(const std::wstring& key, KeyStorageListener listener) override {
    // A timeout yields the unissued handle, which Unsubscribe turns down.
    return Call<SubscriptionHandle>(kUnissuedSubscriptionHandle,
                                    [key, listener](IKeyStorage& s) { return s.Subscribe(key, listener); });
  }

  SubscriptionHandle SubscribeType(const std::wstring& typeName, KeyStorageListener listener) override {
    return Call<SubscriptionHandle>(kUnissuedSubscriptionHandle, [typeName, listener](IKeyStorage& s) {
      return s.SubscribeType(typeName, listener);
    });
  }

  SubscriptionHandle SubscribeAll(KeyStorageListener listener) override {
    return Call<SubscriptionHandle>(kUnissuedSubscriptionHandle,
                                    [listener](IKeyStorage& s) { return s.SubscribeAll(listener); });
  }

  bool Unsubscribe(SubscriptionHandle handle) override {
    // Answered here without a trip to the brain thread.
    if (handle == kUnissuedSubscriptionHandle) return false;
    return Call<bool>(false, [handle](IKeyStorage& s) { return s.Unsubscribe(handle); });
  }

  size_t Count() override {
    return Call<size_t>(0, [](IKeyStorage& s) { return s.Count(); });
  }

  bool IsEmpty() override {
    // True is also the timeout answer, matching Count's 0, so it does not prove that the storage
    // is empty.
    return Call<bool>(true, [](IKeyStorage& s) { return s.IsEmpty(); });
  }

  void Clear() override {
    Run([](IKeyStorage& s) { s.Clear(); });
  }

  void DeleteAllValues() override {
    Run([](IKeyStorage& s) { s.DeleteAllValues(); });
  }

  // The visitor runs on the brain thread, inside the call.
  void ForEach(KeyValueVisitor visitor) override {
    Run([visitor](IKeyStorage& s) { s.ForEach(visitor); });
  }

  void ForEachOfType(const std::wstring& typeName, KeyValueVisitor visitor) override {
    Run([typeName, visitor](IKeyStorage& s) { s.ForEachOfType(typeName, visitor); });
  }

 private:
  // Runs fn(storage) on the brain thread. Arguments, the storage and the result live in the
  // posted function, so a call that times out leaves nothing behind that it may touch later.
  template <typename R, typename Fn>
  R Call(R onTimeout, Fn fn) {
    // Shared by caller and posted function, so whichever finishes last frees it. R must be
    // default-constructible.
    auto result = std::make_shared<R>();
    const bool ran = _brain->TryDoVoidFuncSync(
        [storage = _storage, result, fn = std::move(fn)] { *result = fn(*storage); });
    // After a timeout the brain thread may still write *result: leave it alone.
    if (!ran) return onTimeout;
    return std::move(*result);
  }

  template <typename Fn>
  void Run(Fn fn) {
    // The outcome is dropped, so the caller cannot tell a timeout from a completed write.
    _brain->TryDoVoidFuncSync([storage = _storage, fn = std::move(fn)] { fn(*storage); });
  }

  // Not owned; it must outlive the proxy, as every forwarded call dereferences it.
  Core::BaseBrain* const _brain;
  const std::shared_ptr<IKeyStorage> _storage;
};

}  // namespace

std::shared_ptr<IKeyStorage> CreateKeyStorageProxy(std::shared_ptr<IKeyStorage> storage, Core::BaseBrain* brain) {
  return std::make_shared<KeyStorageProxy>(brain, std::move(storage));
}

}  // namespace Storage
