#pragma once
// The key storage's thread check: a decorator that forwards every call to the inner storage
// and first writes an assertion line into the process debug log when the caller is not the
// storage's thread. It enforces nothing; it makes a breach visible.

#include <atomic>
#include <cstdint>
#include <memory>

#include "storage/key_storage_interface.h"

namespace Storage {

class KeyStorageSelfCheck final : public IKeyStorage {
 public:
  // threadId: the kernel id of the storage's thread; 0 switches the check off.
  explicit KeyStorageSelfCheck(std::shared_ptr<IKeyStorage> inner, uint32_t threadId = 0);

  // Sets the storage's thread (0: off). Any thread.
  void SetStorageQueueThreadId(uint32_t threadId) { _storageQueueThreadId.store(threadId); }
  uint32_t GetStorageQueueThreadId() const { return _storageQueueThreadId.load(); }

  // Scopes belong to the inner storage: their end resets its context without a check.
  ContextScope MakeContextScope(OperationContext context) override;
  OperationContext GetContext() override;
  bool SetContext(OperationContext context) override;
  void ResetContext() override;

  ValuePtr GetValue(const std::wstring& key) override;
  bool GetValuesOfType(std::vector<ValuePtr>& out, const std::wstring& typeName) override;
  void SetValue(const std::wstring& key, ValuePtr value, OperationContext context) override;
  void SetValues(const std::vector<KeyValueEntry>& items, OperationContext context) override;
  void PutValue(const std::wstring& key, ValuePtr value) override;
  SubscriptionHandle Subscribe(const std::wstring& key, KeyStorageListener listener) override;
  SubscriptionHandle SubscribeType(const std::wstring& typeName, KeyStorageListener listener) override;
  SubscriptionHandle SubscribeAll(KeyStorageListener listener) override;
  bool Unsubscribe(SubscriptionHandle handle) override;
  size_t Count() override;
  bool IsEmpty() override;
  void Clear() override;
  void DeleteAllValues() override;
  void ForEach(KeyValueVisitor visitor) override;
  void ForEachOfType(const std::wstring& typeName, KeyValueVisitor visitor) override;

  // Writes the assertion line at level 0 when the check is on and the caller is another thread.
  void SelfCheck() const;

 private:
  std::shared_ptr<IKeyStorage> _inner;
  std::atomic<uint32_t> _storageQueueThreadId;
};

}  // namespace Storage
