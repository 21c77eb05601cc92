// The key storage table: storing, deleting and enumerating, the order in which the three kinds
// of listeners are called, handle numbering and reuse, operation contexts, and listeners that
// change subscriptions while they are called.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/key_storage.h"
#include "storage/typed_value.h"
#include "support/test_records.h"

namespace storage_test {
namespace {

using Storage::KeyValueEntry;
using Storage::NotifyStruct;

// Keys of a batch joined by commas.
std::wstring Keys(const std::vector<NotifyStruct>& changes) {
  std::wstring keys;
  // The separator is chosen before the new key is appended, so the first key gets none: k1 and k3
  // give "k1,k3", and an empty batch gives an empty text.
  for (const NotifyStruct& change : changes) keys += (keys.empty() ? L"" : L",") + change.key;
  return keys;
}

// GoogleTest builds a new fixture for each test, so subscriptions and handle numbers start afresh.
// Recorders write into `calls` and `batches` of this object and must not be called after it is
// gone.
class KeyStorageTest : public ::testing::Test {
 protected:
  // A listener that logs "<name>:<keys of its batch>".
  Storage::KeyStorageListener Recorder(std::wstring name) {
    // `name` is captured by value because the listener runs after Recorder has returned. Each call
    // adds one entry to both vectors, so in tests that use only recorders calls[i] and batches[i]
    // belong together.
    return [this, name](const std::vector<NotifyStruct>& changes) {
      calls.push_back(name + L":" + Keys(changes));
      batches.push_back(changes);
    };
  }

  Storage::KeyStorage storage;
  std::vector<std::wstring> calls;
  std::vector<std::vector<NotifyStruct>> batches;
};

TEST_F(KeyStorageTest, BatchOfTwoTypesReachesKeyTypeAndGlobalListenersInOrder) {
  // The global listener is subscribed first and k3 before k1, so the order checked below cannot
  // come from the order of subscribing.
  storage.SubscribeAll(Recorder(L"all"));
  storage.SubscribeType(L"Note", Recorder(L"type Note"));
  storage.SubscribeType(L"Memo", Recorder(L"type Memo"));
  storage.Subscribe(L"k3", Recorder(L"key k3"));
  storage.Subscribe(L"k1", Recorder(L"key k1"));
  storage.Subscribe(L"k2", Recorder(L"key k2"));
  auto n1 = MakeNote(L"1");
  auto m2 = MakeMemo(L"2");
  auto n3 = MakeNote(L"3");
  auto context = Storage::MakeSystemOperationInfo(L"Batch");
  storage.SetValues({{L"k1", n1}, {L"k2", m2}, {L"k3", n3}}, context);

  // Key listeners follow the batch, then come the type listeners, then the global one. Memo
  // precedes Note although Note was subscribed first and k1 is a Note. A type listener gets only
  // the changes of its type: k2 for Memo, k1 and k3 for Note.
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"key k1:k1", L"key k2:k2", L"key k3:k3", L"type Memo:k2",
                                              L"type Note:k1,k3", L"all:k1,k2,k3"}));
  const std::vector<NotifyStruct>& all = batches.back();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].typeId, L"Note");
  EXPECT_EQ(all[1].typeId, L"Memo");
  EXPECT_EQ(all[0].newValue, n1);
  EXPECT_EQ(all[1].newValue, m2);
  EXPECT_EQ(all[2].newValue, n3);
  for (const NotifyStruct& change : all) {
    EXPECT_EQ(change.oldValue, nullptr);
    EXPECT_EQ(change.context, context);
  }
  EXPECT_EQ(storage.GetContext(), nullptr);
  EXPECT_EQ(storage.Count(), 3u);
}

TEST_F(KeyStorageTest, OneTypeBatchIsPassedWholeAndDeletionsOfAbsentKeysNotifyNobody) {
  storage.SubscribeType(L"Note", Recorder(L"type"));
  storage.SubscribeAll(Recorder(L"all"));
  // Deleting a key that is not stored makes no change record, so there is no batch to deliver, and
  // the context passed with the second call is not left set.
  storage.SetValues({{L"gone", nullptr}, {L"also gone", nullptr}}, nullptr);
  storage.SetValue(L"absent", nullptr, Storage::MakeOperationInfo());
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(storage.GetContext(), nullptr);

  // The deletion of "gone" drops out, while both changes of "a" stay in order. The second sees the
  // first as already stored: its old value is the first one's new value.
  storage.SetValues({{L"a", MakeNote(L"1")}, {L"gone", nullptr}, {L"a", MakeNote(L"2")}}, nullptr);
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"type:a,a", L"all:a,a"}));
  const std::vector<NotifyStruct>& batch = batches.back();
  EXPECT_EQ(batch[1].oldValue, batch[0].newValue);
  EXPECT_EQ(batch[0].context, nullptr);
  EXPECT_EQ(storage.Count(), 1u);
}

TEST_F(KeyStorageTest, ChangingTypeMovesTheValueAndDeletingReportsTheOldType) {
  storage.SubscribeType(L"Note", Recorder(L"Note"));
  storage.SubscribeType(L"Memo", Recorder(L"Memo"));
  auto note = MakeNote(L"n");
  storage.SetValue(L"k", note, nullptr);
  auto memo = MakeMemo(L"m");
  // A change of type is told to the listeners of the new type only; the Note listener hears
  // nothing of the value that left its type.
  storage.SetValue(L"k", memo, nullptr);
  std::vector<Storage::ValuePtr> values;
  EXPECT_FALSE(storage.GetValuesOfType(values, L"Note"));
  EXPECT_TRUE(storage.GetValuesOfType(values, L"Memo"));
  EXPECT_EQ(values, std::vector<Storage::ValuePtr>{memo});
  storage.SetValue(L"k", nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"Note:k", L"Memo:k", L"Memo:k"}));
  // A deletion has no new value to take the type from, so typeId is that of the value removed.
  const NotifyStruct& deleted = batches.back().front();
  EXPECT_EQ(deleted.typeId, L"Memo");
  EXPECT_EQ(deleted.oldValue, memo);
  EXPECT_EQ(deleted.newValue, nullptr);
  EXPECT_TRUE(storage.IsEmpty());
}

TEST_F(KeyStorageTest, RemovalMovesTheLastEntryAndKeepsBothIndexes) {
  auto a = MakeNote(L"a");
  auto b = MakeMemo(L"b");
  auto c = MakeNote(L"c");
  auto d = MakeNote(L"d");
  storage.SetValues({{L"a", a}, {L"b", b}, {L"c", c}, {L"d", d}}, nullptr);
  // Positions are a 0, b 1, c 2, d 3. Removing a puts the last entry, d, at position 0, which
  // gives d, b, c. Insertion order does not survive a removal.
  storage.SetValue(L"a", nullptr, nullptr);
  std::vector<std::wstring> order;
  storage.ForEach([&order](const std::wstring& key, const Storage::ValuePtr&) {
    order.push_back(key);
    return true;
  });
  EXPECT_EQ(order, (std::vector<std::wstring>{L"d", L"b", L"c"}));
  // Lookup by key has to follow the entry that moved, and so does the type index: Note was at
  // positions 0, 2 and 3 and is now at 0 and 2.
  EXPECT_EQ(storage.GetValue(L"d"), d);
  EXPECT_EQ(storage.GetValue(L"c"), c);
  EXPECT_EQ(storage.GetValue(L"a"), nullptr);
  std::vector<Storage::ValuePtr> notes;
  EXPECT_TRUE(storage.GetValuesOfType(notes, L"Note"));
  EXPECT_EQ(notes, (std::vector<Storage::ValuePtr>{d, c}));  // ascending position

  std::vector<std::wstring> firstOnly;
  storage.ForEachOfType(L"Note", [&firstOnly](const std::wstring& key, const Storage::ValuePtr&) {
    firstOnly.push_back(key);
    return false;
  });
  EXPECT_EQ(firstOnly, std::vector<std::wstring>{L"d"});
}

TEST_F(KeyStorageTest, QueriesOfTypeCountWhatTheVectorHeldBefore) {
  std::vector<Storage::ValuePtr> values{MakeNote(L"x"), MakeNote(L"y")};
  // No Note is stored, so the answer is false although the vector already holds two values, which
  // are left in place.
  EXPECT_FALSE(storage.GetValuesOfType(values, L"Note"));
  EXPECT_EQ(values.size(), 2u);
  std::vector<KeyValueEntry> entries{{L"x", MakeNote(L"x")}};
  // Here the one entry passed in is enough for true with nothing stored, so true does not by
  // itself mean that the table holds an entry of the type.
  EXPECT_TRUE(storage.GetEntriesOfType(entries, L"Note"));
  storage.PutValue(L"n", MakeNote(L"n"));
  EXPECT_TRUE(storage.GetValuesOfType(values, L"Note"));
  EXPECT_EQ(values.size(), 3u);
  EXPECT_TRUE(storage.GetEntriesOfType(entries, L"Note"));
  EXPECT_EQ(entries.back().key, L"n");
}

TEST_F(KeyStorageTest, PutValueNotifiesNobodyAndNullDoesNotDelete) {
  storage.SubscribeAll(Recorder(L"all"));
  storage.Subscribe(L"k", Recorder(L"key"));
  auto note = MakeNote(L"n");
  storage.PutValue(L"k", note);
  // Null means deletion to SetValue, but here it leaves the stored note as it was.
  storage.PutValue(L"k", nullptr);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(storage.GetValue(L"k"), note);
}

TEST_F(KeyStorageTest, HandlesAreNumberedByKindAndSlotAndReused) {
  auto none = [](const std::vector<NotifyStruct>&) {};
  // A handle is 4 times the slot plus the kind: 0 for global, 1 for type, 3 for key. Slots are
  // counted per kind and not per name, so "j" gets slot 2: 4 * 2 + 3 = 11.
  EXPECT_EQ(storage.Subscribe(L"k", none), 3u);
  EXPECT_EQ(storage.Subscribe(L"k", none), 7u);
  EXPECT_EQ(storage.Subscribe(L"j", none), 11u);
  EXPECT_EQ(storage.SubscribeType(L"T", none), 1u);
  EXPECT_EQ(storage.SubscribeType(L"T", none), 5u);
  EXPECT_EQ(storage.SubscribeType(L"U", none), 9u);
  EXPECT_EQ(storage.SubscribeAll(none), 0u);
  EXPECT_EQ(storage.SubscribeAll(none), 4u);
  EXPECT_EQ(storage.SubscribeAll(none), 8u);

  for (uint64_t handle : {3u, 1u, 0u}) {
    EXPECT_TRUE(storage.Unsubscribe(handle)) << handle;
    EXPECT_FALSE(storage.Unsubscribe(handle)) << handle;
  }
  // The freed slot 0 of each kind is given out again, even for another name. A handle kept after
  // Unsubscribe may therefore come to name a different listener.
  EXPECT_EQ(storage.Subscribe(L"x", none), 3u);
  EXPECT_EQ(storage.SubscribeType(L"x", none), 1u);
  EXPECT_EQ(storage.SubscribeAll(none), 0u);
  // Kind 2 is never handed out and is taken as a key handle.
  EXPECT_TRUE(storage.Unsubscribe(6u));
  // 6 is slot 1 with kind 2 and 7 is slot 1 with kind 3, so the call above has already removed the
  // listener of handle 7.
  EXPECT_FALSE(storage.Unsubscribe(7u));
  // Handles of slots that were never used.
  EXPECT_FALSE(storage.Unsubscribe(403u));
  EXPECT_FALSE(storage.Unsubscribe(401u));
  EXPECT_FALSE(storage.Unsubscribe(400u));
  // Free global slots at the end are dropped, so the handle after the last live one is next.
  EXPECT_TRUE(storage.Unsubscribe(8u));
  EXPECT_TRUE(storage.Unsubscribe(4u));
  // Slot 0 was taken again above and is still live, so once slots 2 and 1 are gone the next one is
  // slot 1, handle 4.
  EXPECT_EQ(storage.SubscribeAll(none), 4u);
}

TEST_F(KeyStorageTest, UnsubscribingTheFirstOfThreeMakesTheThirdCalledFirst) {
  const uint64_t first = storage.Subscribe(L"k", Recorder(L"L1"));
  storage.Subscribe(L"k", Recorder(L"L2"));
  storage.Subscribe(L"k", Recorder(L"L3"));
  storage.SetValue(L"k", MakeNote(L"a"), nullptr);
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"L1:k", L"L2:k", L"L3:k"}));
  calls.clear();
  // The last listener of the key fills the gap: L1, L2, L3 becomes L3, L2. Once one listener has
  // left, the others can no longer count on the order of subscribing.
  storage.Unsubscribe(first);
  storage.SetValue(L"k", MakeNote(L"b"), nullptr);
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"L3:k", L"L2:k"}));
}

// A listener may unsubscribe itself and others while it runs: a removed listener is not called
// afterwards, the others keep their order, and nothing runs on a destroyed function.
TEST_F(KeyStorageTest, ListenersMayUnsubscribeThemselvesAndOthersWhileCalled) {
  struct Kind {
    const char* name;
    std::function<uint64_t(Storage::KeyStorage&, Storage::KeyStorageListener)> subscribe;
  };
  const Kind kinds[] = {
      {"key", [](Storage::KeyStorage& s, Storage::KeyStorageListener l) { return s.Subscribe(L"k", std::move(l)); }},
      {"type", [](Storage::KeyStorage& s, Storage::KeyStorageListener l) { return s.SubscribeType(L"Note", std::move(l)); }},
      {"all", [](Storage::KeyStorage& s, Storage::KeyStorageListener l) { return s.SubscribeAll(std::move(l)); }},
  };
  for (const Kind& kind : kinds) {
    Storage::KeyStorage local;
    std::vector<std::wstring> order;
    // L1 captures the array by reference and reads handles[2] when it is called, so the handles
    // must be filled before the first change. Zero cannot mark "none" here, as it is the first
    // global handle.
    uint64_t handles[4] = {};
    // L1 removes itself and L3; L2 and L4 stay. The captured text lives in the function, so a
    // call on a destroyed function would show under the address sanitizer.
    handles[0] = kind.subscribe(local, [&, text = std::wstring(L"L1")](const std::vector<NotifyStruct>&) {
      // The captured text is read before and after the function unsubscribes itself; the second
      // read needs the function to be still alive.
      order.push_back(text);
      local.Unsubscribe(handles[0]);
      local.Unsubscribe(handles[2]);
      order.push_back(text + L" after");
    });
    for (int i = 1; i < 4; ++i) {
      handles[i] = kind.subscribe(local, [&order, text = L"L" + std::to_wstring(i + 1)](
                                             const std::vector<NotifyStruct>&) { order.push_back(text); });
    }
    local.SetValue(L"k", MakeNote(L"1"), nullptr);
    // L3 is dropped from the notification already running, though it was subscribed when that
    // began.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"L1", L"L1 after", L"L2", L"L4"})) << kind.name;
    order.clear();
    local.SetValue(L"k", MakeNote(L"2"), nullptr);
    // Global listeners keep the order of their slots. For a name, L1, L2, L3, L4 loses L1 and
    // becomes L4, L2, L3, then loses L3 and becomes L4, L2.
    if (std::string(kind.name) == "all") {
      EXPECT_EQ(order, (std::vector<std::wstring>{L"L2", L"L4"})) << kind.name;
    } else {
      // The vector of the name had L4 moved into L1's place.
      EXPECT_EQ(order, (std::vector<std::wstring>{L"L4", L"L2"})) << kind.name;
    }
  }
}

TEST_F(KeyStorageTest, ListenerSubscribedDuringANotificationIsCalledFromTheNextChange) {
  storage.SubscribeAll([this](const std::vector<NotifyStruct>& changes) {
    calls.push_back(L"first:" + Keys(changes));
    // The size is tested after the push, so this holds in the first call only; without the test
    // each change would add another listener.
    if (calls.size() == 1) storage.SubscribeAll(Recorder(L"late"));
  });
  storage.SetValue(L"a", MakeNote(L"1"), nullptr);
  storage.SetValue(L"b", MakeNote(L"2"), nullptr);
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"first:a", L"first:b", L"late:b"}));
}

TEST_F(KeyStorageTest, OuterContextWinsForChangesMadeByListeners) {
  auto outer = Storage::MakeSystemOperationInfo(L"Outer");
  auto inner = Storage::MakeSystemOperationInfo(L"Inner");
  storage.Subscribe(L"trigger", [&](const std::vector<NotifyStruct>&) {
    EXPECT_EQ(storage.GetContext(), outer);
    // `inner` is passed, but the outer context is still set, so the record of "derived" carries
    // `outer`.
    storage.SetValue(L"derived", MakeNote(L"d"), inner);
  });
  storage.SubscribeAll(Recorder(L"all"));
  storage.SetValue(L"trigger", MakeNote(L"t"), outer);
  // The nested change is notified completely before the outer one reaches the global listener.
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"all:derived", L"all:trigger"}));
  EXPECT_EQ(batches[0][0].context, outer);
  EXPECT_EQ(batches[1][0].context, outer);
  EXPECT_EQ(storage.GetContext(), nullptr);

  storage.SetValue(L"plain", MakeNote(L"p"), inner);
  EXPECT_EQ(batches.back()[0].context, inner);
  EXPECT_EQ(storage.GetContext(), nullptr);

  // Scopes: only the first one sets and resets.
  {
    Storage::ContextScope first = storage.MakeContextScope(outer);
    EXPECT_TRUE(first.IsActive());
    {
      // An inactive scope has nothing to undo, so its end must leave the outer context in place.
      Storage::ContextScope second = storage.MakeContextScope(inner);
      EXPECT_FALSE(second.IsActive());
    }
    EXPECT_EQ(storage.GetContext(), outer);
    EXPECT_FALSE(storage.MakeContextScope(nullptr).IsActive());
  }
  EXPECT_EQ(storage.GetContext(), nullptr);
  EXPECT_FALSE(storage.SetContext(nullptr));
}

TEST_F(KeyStorageTest, DeleteAllValuesNotifiesWhileValuesAreStoredThenEmpties) {
  storage.DeleteAllValues();
  storage.SubscribeAll([this](const std::vector<NotifyStruct>& changes) {
    calls.push_back(L"all:" + Keys(changes));
    batches.push_back(changes);
    // The nested SetValue calls this listener again, with size 2 by then, so the condition ends
    // the recursion. The batch is pushed before that call, which keeps batches[0] the deletion.
    if (calls.size() == 1) {
      EXPECT_NE(storage.GetValue(L"a"), nullptr);
      storage.SetValue(L"added", MakeNote(L"x"), nullptr);
    }
  });
  EXPECT_TRUE(calls.empty());
  storage.PutValue(L"a", MakeNote(L"1"));
  storage.PutValue(L"b", MakeMemo(L"2"));
  auto outer = Storage::MakeOperationInfo();
  storage.SetContext(outer);
  storage.DeleteAllValues();
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"all:a,b", L"all:added"}));
  const std::vector<NotifyStruct>& deleted = batches[0];
  EXPECT_EQ(deleted[1].typeId, L"Memo");
  EXPECT_EQ(deleted[1].newValue, nullptr);
  // The deletions share one system record made for the call and do not carry the `outer` set
  // before.
  ASSERT_NE(deleted[0].context, nullptr);
  EXPECT_EQ(deleted[0].context, deleted[1].context);
  EXPECT_EQ(deleted[0].context->source, L"System");
  EXPECT_EQ(deleted[0].context->operation, L"KeyStorage::DeleteAllValues");
  // The listener's change ran under the context set before, which DeleteAllValues leaves alone.
  EXPECT_EQ(batches[1][0].context, outer);
  EXPECT_EQ(storage.GetContext(), outer);
  // "added" came in during the notification and is removed with the rest, but no listener is told:
  // only two calls were logged.
  EXPECT_EQ(storage.Count(), 0u);
  EXPECT_EQ(storage.GetValue(L"added"), nullptr);
  std::vector<Storage::ValuePtr> values;
  EXPECT_FALSE(storage.GetValuesOfType(values, L"Note"));
  // Subscriptions stay.
  storage.SetValue(L"c", MakeNote(L"3"), nullptr);
  EXPECT_EQ(calls.back(), L"all:c");
}

TEST_F(KeyStorageTest, ClearRemovesEntriesAndListenersAndCallsNobody) {
  storage.SubscribeAll(Recorder(L"all"));
  storage.Subscribe(L"k", Recorder(L"key"));
  storage.SubscribeType(L"Note", Recorder(L"type"));
  storage.PutValue(L"k", MakeNote(L"1"));
  storage.Clear();
  EXPECT_TRUE(storage.IsEmpty());
  storage.SetValue(L"k", MakeNote(L"2"), nullptr);
  EXPECT_TRUE(calls.empty());
  // Slot numbers start over after Clear, so a handle obtained before it can equal a new one.
  EXPECT_EQ(storage.SubscribeAll(Recorder(L"again")), 0u);
}

TEST(TypedValue, ReadsOnlyItsOwnTypeAndMakesFreshValues) {
  std::shared_ptr<Storage::IKeyStorage> storage = Storage::CreateKeyStorage();
  // The new value can still be changed, while what is read back from the storage is const, so a
  // value is filled first and stored afterwards.
  std::shared_ptr<NoteValue> fresh = Storage::CreateTypedValue<NoteValue>();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetTypeName(), L"Note");
  fresh->Text = L"typed";
  Storage::SetTypedValue<NoteValue>(*storage, L"n", fresh, nullptr);
  std::shared_ptr<const NoteValue> read = Storage::GetTypedValue<NoteValue>(*storage, L"n");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Text, L"typed");
  // A stored value of another type reads as null, just like an absent key, so null alone does not
  // tell the two apart.
  EXPECT_EQ(Storage::GetTypedValue<MemoValue>(*storage, L"n"), nullptr);
  EXPECT_EQ(Storage::GetTypedValue<NoteValue>(*storage, L"absent"), nullptr);

  std::shared_ptr<TestRecordValue> record = Storage::CreateTypedValue<TestRecordValue>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Count, 7u);
}

}  // namespace
}  // namespace storage_test
