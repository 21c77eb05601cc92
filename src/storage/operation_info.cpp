/*
 * Builds operation records returned as non-const, so the caller can still fill in fields before
 * sharing them as a const context.
 */
#include "storage/operation_info.h"

#include "foundation/host/guid.h"

namespace Storage {

std::shared_ptr<OperationInfo> MakeOperationInfo() {
  auto info = std::make_shared<OperationInfo>();
  info->operationId = MakeGuidText();
  return info;
}

std::shared_ptr<OperationInfo> MakeSystemOperationInfo(std::wstring_view operation) {
  auto info = MakeOperationInfo();
  info->source = L"System";
  info->operation = operation;
  return info;
}

}  // namespace Storage
