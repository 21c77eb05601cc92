/*
 * Keeps the values in a flat entry list, with one index from key to position and another from type
 * name to the set of positions holding that type. The setters go through Store, which updates the
 * list and both indexes and returns the replaced value; from that they build change records, which
 * Notify passes to key, type and global listeners in that order. Listeners run synchronously
 * inside the changing call and may change the store or the subscriptions, so loops that call out
 * work on copies. No method takes a lock, so callers must keep calls from different threads apart.
 */
#include "storage/key_storage.h"

#include <algorithm>
#include <utility>

namespace Storage {
// --- operation context ---

ContextScope KeyStorage::MakeContextScope(OperationContext context) {
  // The flag tells the scope whether this call set the context or found an outer one in place.
  const bool active = SetContext(std::move(context));
  return ContextScope(this, active);
}

OperationContext KeyStorage::GetContext() { return _context; }

bool KeyStorage::SetContext(OperationContext context) {
  // The first context wins: a change made by a listener during an outer operation keeps that
  // operation's context, and its own is dropped.
  if (_context != nullptr || context == nullptr) return false;
  _context = std::move(context);
  return true;
}

void KeyStorage::ResetContext() { _context.reset(); }

// --- values ---

ValuePtr KeyStorage::GetValue(const std::wstring& key) {
  auto found = _keyIndex.find(key);
  // The range check keeps a stale index position from reading past the list; Store is where such
  // an index gets rebuilt.
  if (found == _keyIndex.end() || found->second >= _entries.size()) return nullptr;
  return _entries[found->second].value;
}

// Appends to `out` without clearing it, in ascending position, which removals can make differ from
// insertion order.
bool KeyStorage::GetValuesOfType(std::vector<ValuePtr>& out, const std::wstring& typeName) {
  auto found = _typeIndex.find(typeName);
  if (found == _typeIndex.end()) return false;
  for (size_t position : found->second) out.push_back(_entries[position].value);
  return !out.empty();
}

// A null value deletes the key, and deleting a missing key notifies nobody. The table is changed
// before the listeners run, so they already read the new state.
void KeyStorage::SetValue(const std::wstring& key, ValuePtr value, OperationContext context) {
  ValuePtr old = Store(key, value);
  if (value == nullptr && old == nullptr) return;
  std::vector<NotifyStruct> batch(1);
  NotifyStruct& change = batch.front();
  // A deletion has no new value to ask, so its type name comes from the old one.
  change.typeId = value != nullptr ? value->GetTypeName() : old->GetTypeName();
  change.key = key;
  change.oldValue = std::move(old);
  change.newValue = std::move(value);
  ContextScope scope = MakeContextScope(std::move(context));
  // Taken from the member and not the parameter, so that an outer operation's context is the one
  // reported.
  change.context = _context;
  Notify(batch);
}

// Stores all items first and then notifies once with the whole batch, so a listener sees every
// item applied. A key given twice yields two changes, the second having the first's value as its
// old value.
void KeyStorage::SetValues(const std::vector<KeyValueEntry>& items, OperationContext context) {
  ContextScope scope = MakeContextScope(std::move(context));
  std::vector<NotifyStruct> batch;
  batch.reserve(items.size());
  for (const KeyValueEntry& item : items) {
    ValuePtr old = Store(item.key, item.value);
    if (item.value == nullptr && old == nullptr) continue;
    NotifyStruct change;
    change.typeId = item.value != nullptr ? item.value->GetTypeName() : old->GetTypeName();
    change.key = item.key;
    change.oldValue = std::move(old);
    change.newValue = item.value;
    change.context = _context;
    batch.push_back(std::move(change));
  }
  if (!batch.empty()) Notify(batch);
}

// Stores without notifying anyone; null is ignored, so this cannot delete a value.
void KeyStorage::PutValue(const std::wstring& key, ValuePtr value) {
  if (value != nullptr) Store(key, std::move(value));
}

size_t KeyStorage::Count() { return _entries.size(); }

bool KeyStorage::IsEmpty() { return _entries.empty(); }

// Drops the listeners along with the values and notifies nobody, unlike DeleteAllValues, which
// keeps the subscriptions. Handles given out earlier no longer refer to a listener.
void KeyStorage::Clear() {
  _entries.clear();
  _keyIndex.clear();
  _typeIndex.clear();
  _keyListeners.clear();
  _keySubscriptions.clear();
  _typeListeners.clear();
  _typeSubscriptions.clear();
  _globalListeners.clear();
}

void KeyStorage::DeleteAllValues() {
  if (_entries.empty()) return;
  const OperationContext context = MakeSystemOperationInfo(L"KeyStorage::DeleteAllValues");
  std::vector<NotifyStruct> batch;
  batch.reserve(_entries.size());
  for (const KeyValueEntry& entry : _entries) {
    batch.push_back(NotifyStruct{entry.value->GetTypeName(), entry.key, entry.value, nullptr, context});
  }
  // Listeners are told before the table is emptied, the reverse of SetValue, so during these calls
  // the values can still be read.
  Notify(batch);
  _entries.clear();
  _keyIndex.clear();
  _typeIndex.clear();
}

void KeyStorage::ForEach(KeyValueVisitor visitor) {
  // Each entry is copied before its visit, so a visitor that changes the store cannot pull
  // the ground from under itself.
  for (size_t i = 0; i < _entries.size(); ++i) {
    const KeyValueEntry entry = _entries[i];
    if (!visitor(entry.key, entry.value)) return;
  }
}

void KeyStorage::ForEachOfType(const std::wstring& typeName, KeyValueVisitor visitor) {
  auto found = _typeIndex.find(typeName);
  if (found == _typeIndex.end()) return;
  // The positions are copied because a visitor that adds or removes values of this type changes
  // the set being walked.
  const std::vector<size_t> positions(found->second.begin(), found->second.end());
  for (size_t position : positions) {
    // An earlier visit may have shortened the list or put an entry of another type at this
    // position, so both are checked again.
    if (position >= _entries.size() || _entries[position].value->GetTypeName() != typeName) continue;
    const KeyValueEntry entry = _entries[position];
    if (!visitor(entry.key, entry.value)) return;
  }
}

// --- the table and its indexes ---

ValuePtr KeyStorage::Store(const std::wstring& key, ValuePtr value) {
  // Returns the value held before, null if there was none. The list never holds a null value: null
  // removes an existing entry and is ignored for a missing key, which is why other methods ask
  // entries for their type name unchecked.
  auto found = _keyIndex.find(key);
  if (found != _keyIndex.end() &&
      (found->second >= _entries.size() || _entries[found->second].key != key)) {
    // The index disagrees with the entry list: rebuild it from the list and look again.
    RebuildIndexes();
    found = _keyIndex.find(key);
  }
  if (found == _keyIndex.end()) {
    if (value != nullptr) Append(key, std::move(value));
    return nullptr;
  }
  const size_t position = found->second;
  ValuePtr old = _entries[position].value;
  if (value == nullptr) {
    RemoveAt(position);
  } else {
    // The position stays the same on replacement, so the key index needs no change and the type
    // index only when the type name differs.
    if (old->GetTypeName() != value->GetTypeName()) {
      UnindexType(old->GetTypeName(), position);
      IndexType(value->GetTypeName(), position);
    }
    _entries[position].value = std::move(value);
  }
  return old;
}

void KeyStorage::Append(const std::wstring& key, ValuePtr value) {
  const size_t position = _entries.size();
  // Both indexes are filled with the position the entry is about to get; the type name must be
  // read before the value is moved away.
  IndexType(value->GetTypeName(), position);
  _keyIndex[key] = position;
  _entries.push_back(KeyValueEntry{key, std::move(value)});
}

// Fills the gap with the last entry, so that just one other entry changes position. Removing
// position 1 of 5 moves the entry at 4 to 1 and shortens the list to 4. The position must exist,
// since an empty list would make `last` wrap round.
void KeyStorage::RemoveAt(size_t position) {
  const size_t last = _entries.size() - 1;
  _keyIndex.erase(_entries[position].key);
  // Must come before the moved entry is indexed: if both have the same type, erasing this position
  // afterwards would drop the moved entry from the type index.
  UnindexType(_entries[position].value->GetTypeName(), position);
  if (position != last) {
    KeyValueEntry& moved = _entries[last];
    // The moved entry's key and type are read here while it is still intact, before the move
    // assignment below empties it.
    _keyIndex[moved.key] = position;
    UnindexType(moved.value->GetTypeName(), last);
    IndexType(moved.value->GetTypeName(), position);
    _entries[position] = std::move(moved);
  }
  _entries.pop_back();
}

// The entry list is the authority; both indexes can be derived from it at any time.
void KeyStorage::RebuildIndexes() {
  _keyIndex.clear();
  _typeIndex.clear();
  for (size_t position = 0; position < _entries.size(); ++position) {
    _keyIndex[_entries[position].key] = position;
    IndexType(_entries[position].value->GetTypeName(), position);
  }
}

void KeyStorage::IndexType(const std::wstring& typeName, size_t position) {
  _typeIndex[typeName].insert(position);
}

void KeyStorage::UnindexType(const std::wstring& typeName, size_t position) {
  auto found = _typeIndex.find(typeName);
  if (found == _typeIndex.end()) return;
  found->second.erase(position);
  // Empty sets are erased, so a type name found in the index has at least one position.
  if (found->second.empty()) _typeIndex.erase(found);
}

// --- listeners ---

SubscriptionHandle KeyStorage::Subscribe(const std::wstring& key, KeyStorageListener listener) {
  return SubscribeNamed(_keyListeners, _keySubscriptions, key, std::move(listener), kSubscriptionKindKey);
}

SubscriptionHandle KeyStorage::SubscribeType(const std::wstring& typeName, KeyStorageListener listener) {
  return SubscribeNamed(_typeListeners, _typeSubscriptions, typeName, std::move(listener),
                        kSubscriptionKindType);
}

SubscriptionHandle KeyStorage::SubscribeAll(KeyStorageListener listener) {
  auto shared = std::make_shared<const KeyStorageListener>(std::move(listener));
  // A freed slot is reused before the list grows, so a handle value can come back for a different
  // listener once its first owner has unsubscribed.
  auto free = std::find(_globalListeners.begin(), _globalListeners.end(), nullptr);
  const size_t slot = static_cast<size_t>(free - _globalListeners.begin());
  if (free == _globalListeners.end()) {
    _globalListeners.push_back(std::move(shared));
  } else {
    *free = std::move(shared);
  }
  // The handle holds the slot above two bits of kind: slot 5 gives 20 plus the kind. Unsubscribe
  // splits it the same way, so the two must change together.
  return (static_cast<uint64_t>(slot) << 2) | kSubscriptionKindAll;
}

SubscriptionHandle KeyStorage::SubscribeNamed(std::vector<NamedSlot>& slots,
                                              std::map<std::wstring, std::vector<size_t>>& subscriptions,
                                              const std::wstring& name, KeyStorageListener listener,
                                              uint64_t kind) {
  // Key and type subscriptions share this code. The slot holds the listener and its name, and the
  // map lists the slots of each name, so a notification looks up one name instead of scanning all
  // slots.
  auto free = std::find_if(slots.begin(), slots.end(), [](const NamedSlot& s) { return s.listener == nullptr; });
  const size_t slot = static_cast<size_t>(free - slots.begin());
  if (free == slots.end()) slots.emplace_back();
  slots[slot].listener = std::make_shared<const KeyStorageListener>(std::move(listener));
  slots[slot].name = name;
  subscriptions[name].push_back(slot);
  return (static_cast<uint64_t>(slot) << 2) | kind;
}

bool KeyStorage::Unsubscribe(SubscriptionHandle handle) {
  const uint64_t kind = handle & 3;
  const size_t slot = static_cast<size_t>(handle >> 2);
  if (kind == kSubscriptionKindAll) {
    if (slot >= _globalListeners.size() || _globalListeners[slot] == nullptr) return false;
    // Other slots must keep their numbers, as handles contain them, so the slot is emptied in
    // place and only empty slots at the end are cut off.
    _globalListeners[slot].reset();
    while (!_globalListeners.empty() && _globalListeners.back() == nullptr) _globalListeners.pop_back();
    return true;
  }
  if (kind == kSubscriptionKindType) return UnsubscribeNamed(_typeListeners, _typeSubscriptions, slot);
  return UnsubscribeNamed(_keyListeners, _keySubscriptions, slot);
}

bool KeyStorage::UnsubscribeNamed(std::vector<NamedSlot>& slots,
                                  std::map<std::wstring, std::vector<size_t>>& subscriptions, size_t slot) {
  if (slot >= slots.size()) return false;
  slots[slot].listener.reset();
  // The name is taken out of the slot because it is the key to the list that still mentions this
  // slot.
  const std::wstring name = std::move(slots[slot].name);
  slots[slot].name.clear();
  auto found = subscriptions.find(name);
  if (found == subscriptions.end()) return false;
  std::vector<size_t>& indexes = found->second;
  auto at = std::find(indexes.begin(), indexes.end(), slot);
  // The last slot number takes the place of the removed one: taking 3 from 3, 5, 8 leaves 8, 5, so
  // the order in which listeners are called can change.
  if (at == indexes.end()) return false;
  *at = indexes.back();
  indexes.pop_back();
  if (indexes.empty()) subscriptions.erase(found);
  return true;
}

// --- notification ---

std::vector<KeyStorage::Subscribed> KeyStorage::SnapshotNamed(
    const std::vector<NamedSlot>& slots, const std::map<std::wstring, std::vector<size_t>>& subscriptions,
    const std::wstring& name) {
  // Copying the shared pointers lets listeners subscribe and unsubscribe during the calls without
  // disturbing the loop over this list.
  std::vector<Subscribed> listeners;
  auto found = subscriptions.find(name);
  if (found == subscriptions.end()) return listeners;
  listeners.reserve(found->second.size());
  for (size_t slot : found->second) {
    if (slot < slots.size() && slots[slot].listener != nullptr) listeners.push_back({slot, slots[slot].listener});
  }
  return listeners;
}

void KeyStorage::CallNamed(const std::vector<NamedSlot>& slots, const std::vector<Subscribed>& listeners,
                           const std::vector<NotifyStruct>& changes) {
  // The snapshot keeps each listener alive while it runs; one that an earlier listener has
  // unsubscribed is skipped.
  for (const Subscribed& entry : listeners) {
    // Comparing pointers, not just testing for null, also skips a slot that was freed and given to
    // a new listener meanwhile.
    if (entry.slot < slots.size() && slots[entry.slot].listener == entry.listener) (*entry.listener)(changes);
  }
}

void KeyStorage::Notify(const std::vector<NotifyStruct>& batch) {
  // Key listeners: one call per change, with a list of that change alone.
  std::vector<NotifyStruct> single;
  for (const NotifyStruct& change : batch) {
    if (_keySubscriptions.empty()) break;  // nothing to look up: no key listener can be called
    // Looked up afresh for each change, so a listener added while one change is reported can be
    // called for a later change of the batch.
    std::vector<Subscribed> listeners = SnapshotNamed(_keyListeners, _keySubscriptions, change.key);
    if (listeners.empty()) continue;
    single.assign(1, change);
    CallNamed(_keyListeners, listeners, single);
  }

  // Type listeners: per distinct type name in ascending order, the changes of that type.
  std::vector<std::wstring> types;
  for (const NotifyStruct& change : batch) {
    if (_typeSubscriptions.empty()) break;  // no type listener can be called
    if (!change.typeId.empty()) types.push_back(change.typeId);
  }
  std::sort(types.begin(), types.end());
  // Removing duplicates relies on the sort, which brings equal names together; each type is then
  // handled once.
  types.erase(std::unique(types.begin(), types.end()), types.end());
  for (const std::wstring& type : types) {
    std::vector<Subscribed> listeners = SnapshotNamed(_typeListeners, _typeSubscriptions, type);
    if (listeners.empty()) continue;
    // With a single type name the batch is passed on as it is, sparing a filtered copy.
    if (types.size() <= 1) {
      CallNamed(_typeListeners, listeners, batch);
      continue;
    }
    std::vector<NotifyStruct> ofType;
    std::copy_if(batch.begin(), batch.end(), std::back_inserter(ofType),
                 [&type](const NotifyStruct& change) { return change.typeId == type; });
    CallNamed(_typeListeners, listeners, ofType);
  }

  // Global listeners: the whole batch.
  const std::vector<ListenerPtr> globals = _globalListeners;
  for (size_t slot = 0; slot < globals.size(); ++slot) {
    if (globals[slot] == nullptr) continue;
    // Checked against the live list, which may have shrunk or changed since the copy; listeners
    // added during this loop are not called for this batch.
    if (slot < _globalListeners.size() && _globalListeners[slot] == globals[slot]) (*globals[slot])(batch);
  }
}

}  // namespace Storage
