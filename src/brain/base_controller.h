#pragma once
// Controllers hold a product's logic on top of the brain. The brain owns them once registered;
// they subscribe to brain events and run on the brain thread.

#include <cstdint>
#include <vector>

#include "brain/brain_events.h"
#include "storage/key_storage_interface.h"

namespace Core {

class BaseController {
 public:
  explicit BaseController(int32_t controllerId) noexcept : _controllerId(controllerId) {}
  BaseController(const BaseController&) = delete;
  BaseController& operator=(const BaseController&) = delete;
  virtual ~BaseController() = default;

  int32_t GetControllerId() const noexcept { return _controllerId; }

 private:
  const int32_t _controllerId;
};

// A controller of a brain type: its Setup runs on the brain thread when the brain has started,
// its Cleanup on the thread that stops the brain. Brain: a Core::BaseBrain or a class derived
// from it; IdEnum: the product's controller-id enumeration.
template <typename Brain, typename IdEnum>
class Controller : public BaseController {
 public:
  // Subscribes Setup and Cleanup to the brain-started and brain-stopping events.
  Controller(Brain* brain, IdEnum id) : BaseController(static_cast<int32_t>(id)), _brain(brain) {
    brain->Subscribe(ToEventId(BrainEventId::Start), [this](const Sync::Event&) { Setup(); });
    brain->Subscribe(ToEventId(BrainEventId::Stop), [this](const Sync::Event&) { Cleanup(); });
  }

  virtual void Setup() {}
  // Unsubscribes every key-storage listener collected in _subscriptions from the brain's
  // storage.
  virtual void Cleanup() {
    for (Storage::SubscriptionHandle handle : _subscriptions) _brain->GetKeyStorage()->Unsubscribe(handle);
    _subscriptions.clear();
  }

 protected:
  Brain* const _brain;
  std::vector<Storage::SubscriptionHandle> _subscriptions;
};

}  // namespace Core
