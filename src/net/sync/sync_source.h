#pragma once
// A clock announced to whoever follows it: a sync source calls OnSync of each registered target
// with a position (clock units from the source's own origin, -1 when the source has just locked
// or locked again and has no position yet) and the rate at which positions advance. Sync
// managers, RTP managers and the devices and renderers they pace meet through these two.

#include <cstdint>

#include "foundation/errors/err_info.h"

namespace Network {

class ISyncSource;

class ISyncTarget {
 public:
  virtual ~ISyncTarget() = default;
  // One notification, on the source's thread. `rate` is in clock units per second.
  virtual void OnSync(ISyncSource* source, int64_t position, uint32_t rate) = 0;
};

class ISyncSource {
 public:
  virtual ~ISyncSource() = default;
  // Adds a target (not owned); one already present changes nothing.
  virtual void AddTarget(ISyncTarget* target) = 0;
  // Removes a target; "Sync target not found" when it is not registered.
  [[nodiscard]] virtual ErrInfo DelTarget(ISyncTarget* target) = 0;
};

}  // namespace Network
