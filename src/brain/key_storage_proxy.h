#pragma once
// The key storage as threads other than the brain thread use it: every call runs on the brain
// thread through the brain's synchronous call and waits there for its result, so listeners
// subscribed through the proxy also run on the brain thread. On the brain thread, and while the
// brain has no thread, calls run at once. Operation contexts cannot be set through the proxy:
// pass them with SetValue or SetValues.

#include <memory>

#include "storage/key_storage_interface.h"

namespace Core {
class BaseBrain;
}

namespace Storage {

// What Subscribe, SubscribeType and SubscribeAll return when the brain thread did not run the
// call in time: a handle of a kind the storage never issues (and not 0, which the filer's own
// listener may hold). Unsubscribing it is refused with false.
inline constexpr SubscriptionHandle kUnissuedSubscriptionHandle = ~SubscriptionHandle{0} - 1;

// The proxy of `storage`; the brain must outlive it.
std::shared_ptr<IKeyStorage> CreateKeyStorageProxy(std::shared_ptr<IKeyStorage> storage, Core::BaseBrain* brain);

}  // namespace Storage
