#pragma once
// The targets of a sync source: a set ordered by address without duplicates, not owned, and
// notified in that order. Not locked: an owner whose targets can change while it notifies
// guards the set with a lock of its own.

#include <cstdint>
#include <set>

#include "foundation/errors/err_info.h"
#include "net/sync/sync_source.h"

namespace Network {

class SyncTargetSet {
 public:
  void Add(ISyncTarget* target) { _targets.insert(target); }
  // `result` unchanged when the target was present (and is now gone); otherwise `result` with
  // the text "Sync target not found".
  [[nodiscard]] ErrInfo Remove(ISyncTarget* target, ErrInfo result);
  // OnSync(source, position, rate) of every target in set order.
  void Notify(ISyncSource* source, int64_t position, uint32_t rate) const;

 private:
  std::set<ISyncTarget*> _targets;
};

}  // namespace Network
