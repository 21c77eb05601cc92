/*
 * Ties one count to an object's lifetime, keeping the manager from constructor to destructor so
 * that both use the same one.
 */
#include "media/impl/usage_count.h"

#include "foundation/environment/environment.h"
#include "foundation/usage_counters/usage_counter_manager_interface.h"

namespace media::impl {

UsageCount::UsageCount(UsageCounterSlot& slot) noexcept : _slot(slot) {
  {
    EnvironmentUser user;
    if (IEnvironment* environment = FindEnvironment(&user)) _manager = environment->GetUsageCounterManager();
  }
  if (!_manager) return;
  // Index 0 means unregistered; later objects reuse the slot's stored index.
  if (_slot.index.load() == 0) _manager->RegisterCounter(_slot.name, &_slot.value, &_slot.index);
  _manager->IncrementCounter(_slot.index.load());
}

UsageCount::~UsageCount() {
  if (_manager) _manager->DecrementCounter(_slot.index.load());
}

}  // namespace media::impl
