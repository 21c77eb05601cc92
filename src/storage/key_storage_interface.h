#pragma once
// The key storage as its users see it: a table from a text key to a shared, typed value, with
// listeners per key, per value type and for every change, called synchronously inside the call
// that made the change. An instance is used by one thread (the brain's event-queue thread);
// other threads go through the storage proxy.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/operation_info.h"
#include "storage/value_base.h"

namespace Storage {

class IKeyStorageContext;

// One key and its value.
struct KeyValueEntry {
  std::wstring key;
  ValuePtr value;
};

// One change of the storage.
struct NotifyStruct {
  std::wstring typeId;  // type name of the new value, or of the old one when deleted
  std::wstring key;
  ValuePtr oldValue;    // null when the key was new
  ValuePtr newValue;    // null when the key was deleted
  OperationContext context;  // may be null
};

// A listener receives a list of changes, never a single record.
using KeyStorageListener = std::function<void(const std::vector<NotifyStruct>& changes)>;
// A visitor returns true to go on, false to stop.
using KeyValueVisitor = std::function<bool(const std::wstring& key, const ValuePtr& value)>;

// A subscription handle: the slot index shifted left by 2, the kind in the low two bits.
using SubscriptionHandle = uint64_t;
inline constexpr uint64_t kSubscriptionKindAll = 0;
inline constexpr uint64_t kSubscriptionKindType = 1;
inline constexpr uint64_t kSubscriptionKindKey = 3;

// Sets the operation context for its lifetime when it was the first to set it (the outer
// context wins); ends by resetting it then. Move-only.
class ContextScope {
 public:
  ContextScope(IKeyStorageContext* storage, bool active) noexcept : _storage(storage), _active(active) {}
  ContextScope(ContextScope&& other) noexcept : _storage(other._storage), _active(other._active) {
    other._active = false;
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  ContextScope& operator=(ContextScope&&) = delete;
  ~ContextScope();

  bool IsActive() const noexcept { return _active; }

 private:
  IKeyStorageContext* _storage;
  bool _active;
};

// The operation context of a storage: the operation that the changes being made belong to.
class IKeyStorageContext {
 public:
  virtual ~IKeyStorageContext() = default;
  // SetContext(context); the scope is active (resets at its end) when that returned true.
  virtual ContextScope MakeContextScope(OperationContext context) = 0;
  virtual OperationContext GetContext() = 0;
  // Sets the context only when none is set and the argument is not null; true then.
  virtual bool SetContext(OperationContext context) = 0;
  virtual void ResetContext() = 0;
};

class IKeyStorage : public IKeyStorageContext {
 public:
  // The value under the key, or null.
  virtual ValuePtr GetValue(const std::wstring& key) = 0;
  // Appends the values of the type in ascending position. False when none is stored, else
  // true when `out` is not empty (elements it held before count).
  virtual bool GetValuesOfType(std::vector<ValuePtr>& out, const std::wstring& typeName) = 0;
  // Appends key and value of each value of the type; true when `out` is not empty.
  virtual bool GetEntriesOfType(std::vector<KeyValueEntry>& out, const std::wstring& typeName);
  // Stores the value (null deletes) and notifies the listeners with one change. The change
  // carries the context already set, else this one.
  virtual void SetValue(const std::wstring& key, ValuePtr value, OperationContext context) = 0;
  // Stores or deletes several keys in order and notifies once with the batch.
  virtual void SetValues(const std::vector<KeyValueEntry>& items, OperationContext context) = 0;
  // Stores without notifying anyone; a null value does nothing.
  virtual void PutValue(const std::wstring& key, ValuePtr value) = 0;
  // Listeners of one key, of one value type and of every change. Handles and slots are reused
  // after Unsubscribe. A listener may subscribe or unsubscribe any listener, itself included,
  // while it is called: one unsubscribed during a notification is not called after that, one
  // subscribed during it is first called for the next change.
  virtual SubscriptionHandle Subscribe(const std::wstring& key, KeyStorageListener listener) = 0;
  virtual SubscriptionHandle SubscribeType(const std::wstring& typeName, KeyStorageListener listener) = 0;
  virtual SubscriptionHandle SubscribeAll(KeyStorageListener listener) = 0;
  // False when the handle names no listener.
  virtual bool Unsubscribe(SubscriptionHandle handle) = 0;
  virtual size_t Count() = 0;
  virtual bool IsEmpty() = 0;
  // Removes every entry and every listener; calls nobody.
  virtual void Clear() = 0;
  // Deletes every entry and notifies one batch under a "System" operation
  // "KeyStorage::DeleteAllValues"; listeners still see the values while they are called.
  virtual void DeleteAllValues() = 0;
  // Visits the entries in list order until the visitor returns false.
  virtual void ForEach(KeyValueVisitor visitor) = 0;
  // Visits the values of one type in ascending position until the visitor returns false.
  virtual void ForEachOfType(const std::wstring& typeName, KeyValueVisitor visitor) = 0;
};

// A new key storage behind its thread check (switched off).
std::shared_ptr<IKeyStorage> CreateKeyStorage();

}  // namespace Storage
