#pragma once
// The record that names the operation behind a change of the key storage: every change of one
// operation carries the same record, so its changes can be grouped (the operation log does).
// Records are shared and never changed once a change carries them.

#include <memory>
#include <string>
#include <string_view>

namespace Storage {

struct OperationInfo {
  std::wstring operationId;  // a fresh GUID text per operation
  std::wstring source;       // who started it; "System" for the service itself
  std::wstring operation;    // e.g. "KeyStorage::DeleteAllValues"
  std::wstring details;      // free text
};

// The operation context of a change: null when there is none.
using OperationContext = std::shared_ptr<const OperationInfo>;

// A record with a fresh operation id and the other fields empty.
std::shared_ptr<OperationInfo> MakeOperationInfo();
// The same with source "System" and the given operation text.
std::shared_ptr<OperationInfo> MakeSystemOperationInfo(std::wstring_view operation);

}  // namespace Storage
