#include "foundation/statistics/sender_repeat_limiter.h"

RepeatLimiter& SenderRepeatLimiter::For(uint64_t sender) noexcept {
  for (Slot& slot : slots_) {
    uint64_t held = slot.sender.load(std::memory_order_acquire);
    // A free slot is taken once and kept, so a sender's slot never comes to name another. A
    // failed take leaves in `held` the sender that another thread took it for (perhaps this one).
    if (held == 0 && slot.sender.compare_exchange_strong(held, sender, std::memory_order_acq_rel)) return slot.line;
    if (held == sender) return slot.line;
  }
  return shared_;
}

uint64_t SenderRepeatLimiter::Total() const noexcept {
  uint64_t total = shared_.Total();
  for (const Slot& slot : slots_) total += slot.line.Total();
  return total;
}
