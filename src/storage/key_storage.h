#pragma once
// The key storage's table: entries in a vector, indexes by key and by type name, three kinds
// of listener slots and the operation context. No locks: one thread uses it (see
// key_storage_interface.h). Listeners are walked over snapshots, so they may subscribe and
// unsubscribe (themselves included) while they are called.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/key_storage_interface.h"

namespace Storage {

class KeyStorage final : public IKeyStorage {
 public:
  KeyStorage() = default;
  KeyStorage(const KeyStorage&) = delete;
  KeyStorage& operator=(const KeyStorage&) = delete;
  ~KeyStorage() override = default;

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

 private:
  // A listener is shared so that a call in progress keeps it alive when it is unsubscribed.
  using ListenerPtr = std::shared_ptr<const KeyStorageListener>;

  // A key or type listener slot; a free slot has no listener and an empty name.
  struct NamedSlot {
    ListenerPtr listener;
    std::wstring name;
  };

  // Stores (or deletes, for null) one key and keeps both indexes; returns the previous value.
  ValuePtr Store(const std::wstring& key, ValuePtr value);
  void Append(const std::wstring& key, ValuePtr value);
  void RemoveAt(size_t position);
  void RebuildIndexes();
  void IndexType(const std::wstring& typeName, size_t position);
  void UnindexType(const std::wstring& typeName, size_t position);

  void Notify(const std::vector<NotifyStruct>& batch);
  static SubscriptionHandle SubscribeNamed(std::vector<NamedSlot>& slots,
                                           std::map<std::wstring, std::vector<size_t>>& subscriptions,
                                           const std::wstring& name, KeyStorageListener listener,
                                           uint64_t kind);
  static bool UnsubscribeNamed(std::vector<NamedSlot>& slots,
                               std::map<std::wstring, std::vector<size_t>>& subscriptions, size_t slot);
  // A listener as it was when a notification began: its slot and the listener held there.
  struct Subscribed {
    size_t slot;
    ListenerPtr listener;
  };
  static std::vector<Subscribed> SnapshotNamed(const std::vector<NamedSlot>& slots,
                                               const std::map<std::wstring, std::vector<size_t>>& subscriptions,
                                               const std::wstring& name);
  // Calls each listener of the snapshot that its slot still holds.
  static void CallNamed(const std::vector<NamedSlot>& slots, const std::vector<Subscribed>& listeners,
                        const std::vector<NotifyStruct>& changes);

  std::vector<KeyValueEntry> _entries;
  std::map<std::wstring, size_t> _keyIndex;
  std::map<std::wstring, std::set<size_t>> _typeIndex;
  std::vector<NamedSlot> _keyListeners;
  std::map<std::wstring, std::vector<size_t>> _keySubscriptions;
  std::vector<NamedSlot> _typeListeners;
  std::map<std::wstring, std::vector<size_t>> _typeSubscriptions;
  std::vector<ListenerPtr> _globalListeners;
  OperationContext _context;
};

}  // namespace Storage
