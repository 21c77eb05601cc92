/*
 * Remove tells from the erase count whether the target was registered; Notify walks the live set,
 * so OnSync must not alter it.
 */
#include "net/sync/sync_target_set.h"

namespace Network {

ErrInfo SyncTargetSet::Remove(ISyncTarget* target, ErrInfo result) {
  if (_targets.erase(target) == 0) result.SetTextCStr(L"Sync target not found");
  return result;
}

void SyncTargetSet::Notify(ISyncSource* source, int64_t position, uint32_t rate) const {
  for (ISyncTarget* target : _targets) target->OnSync(source, position, rate);
}

}  // namespace Network
