/*
 * Puts a thread check in front of a key storage. Each storage method overridden here first calls
 * SelfCheck, which compares the calling thread with the expected id, and then passes its arguments
 * on to the inner storage. A mismatch adds a log line but never stops the call, so results are the
 * same with the check on or off. The expected id is atomic because it may be changed from another
 * thread while calls are running.
 */
#include "storage/key_storage_self_check.h"

#include <string>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/utf8.h"
#include "foundation/threads/thread_id.h"

namespace Storage {

// The inner storage must not be null: every forwarded call dereferences it.
KeyStorageSelfCheck::KeyStorageSelfCheck(std::shared_ptr<IKeyStorage> inner, uint32_t threadId)
    : _inner(std::move(inner)), _storageQueueThreadId(threadId) {}

void KeyStorageSelfCheck::SelfCheck() const {
  // Loaded once, so both comparisons below see the same id even if another thread stores a new one
  // meanwhile.
  const uint32_t expected = _storageQueueThreadId.load();
  // With expected 0 nothing is checked; with expected 12, a call from thread 12 passes and one
  // from thread 15 goes on to the log.
  if (expected == 0 || expected == CurrentThreadId()) return;
  std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  if (log == nullptr) return;
  std::wstring line = L"ASSERT(";
  line += L"_storageQueueThreadId == cur_thread_id";
  line += L") Method=";
  line += L"Storage::KeyStorageSelfCheck::SelfCheck";
  line += L" File='";
  line += Utf8ToWide(__FILE__);
  line += L"' Line=";
  // File and line are those of this check, so the text is the same whichever storage method was
  // called.
  line += std::to_wstring(__LINE__);
  log->Write(std::wstring_view(line), 0);
}

ContextScope KeyStorageSelfCheck::MakeContextScope(OperationContext context) {
  SelfCheck();
  return _inner->MakeContextScope(std::move(context));
}

OperationContext KeyStorageSelfCheck::GetContext() {
  SelfCheck();
  return _inner->GetContext();
}

bool KeyStorageSelfCheck::SetContext(OperationContext context) {
  SelfCheck();
  return _inner->SetContext(std::move(context));
}

void KeyStorageSelfCheck::ResetContext() {
  SelfCheck();
  _inner->ResetContext();
}

ValuePtr KeyStorageSelfCheck::GetValue(const std::wstring& key) {
  SelfCheck();
  return _inner->GetValue(key);
}

bool KeyStorageSelfCheck::GetValuesOfType(std::vector<ValuePtr>& out, const std::wstring& typeName) {
  SelfCheck();
  return _inner->GetValuesOfType(out, typeName);
}

void KeyStorageSelfCheck::SetValue(const std::wstring& key, ValuePtr value, OperationContext context) {
  SelfCheck();
  _inner->SetValue(key, std::move(value), std::move(context));
}

void KeyStorageSelfCheck::SetValues(const std::vector<KeyValueEntry>& items, OperationContext context) {
  SelfCheck();
  _inner->SetValues(items, std::move(context));
}

void KeyStorageSelfCheck::PutValue(const std::wstring& key, ValuePtr value) {
  SelfCheck();
  _inner->PutValue(key, std::move(value));
}

SubscriptionHandle KeyStorageSelfCheck::Subscribe(const std::wstring& key, KeyStorageListener listener) {
  SelfCheck();
  return _inner->Subscribe(key, std::move(listener));
}

SubscriptionHandle KeyStorageSelfCheck::SubscribeType(const std::wstring& typeName, KeyStorageListener listener) {
  SelfCheck();
  return _inner->SubscribeType(typeName, std::move(listener));
}

SubscriptionHandle KeyStorageSelfCheck::SubscribeAll(KeyStorageListener listener) {
  SelfCheck();
  return _inner->SubscribeAll(std::move(listener));
}

bool KeyStorageSelfCheck::Unsubscribe(SubscriptionHandle handle) {
  SelfCheck();
  return _inner->Unsubscribe(handle);
}

size_t KeyStorageSelfCheck::Count() {
  SelfCheck();
  return _inner->Count();
}

bool KeyStorageSelfCheck::IsEmpty() {
  SelfCheck();
  return _inner->IsEmpty();
}

void KeyStorageSelfCheck::Clear() {
  SelfCheck();
  _inner->Clear();
}

void KeyStorageSelfCheck::DeleteAllValues() {
  SelfCheck();
  _inner->DeleteAllValues();
}

void KeyStorageSelfCheck::ForEach(KeyValueVisitor visitor) {
  SelfCheck();
  _inner->ForEach(std::move(visitor));
}

// GetEntriesOfType is not overridden: its base version calls this method, so it is checked here,
// once for the whole walk and not per entry.
void KeyStorageSelfCheck::ForEachOfType(const std::wstring& typeName, KeyValueVisitor visitor) {
  SelfCheck();
  _inner->ForEachOfType(typeName, std::move(visitor));
}

}  // namespace Storage
