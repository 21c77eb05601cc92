#include "foundation/workers/shared_init_guard.h"

#include "foundation/time/sleep.h"

void SharedInitGuard::TakeSpin() {
  uint32_t expected = 0;
  while (!spin_.compare_exchange_strong(expected, 1)) {
    expected = 0;
    SleepMs(1);
  }
}

void SharedInitGuard::Acquire(std::function<void()> init) {
  const int32_t previous = users_.fetch_add(1);
  if (previous == 0) {
    // Under the spin word, so that a last user tearing down at this moment either finishes
    // first (and this call initialises again) or sees this user and leaves the set-up alone.
    TakeSpin();
    if (initialised_.load() == 0) {
      init();
      initialised_.store(1);
    }
    ReleaseSpin();
  } else {
    // The spin word first: a set-up seen as done while the word is free cannot be torn down,
    // since the tear-down checks the user count (which includes this user) under the word.
    while (spin_.load() != 0 || initialised_.load() == 0) SleepMs(1);
  }
  init = nullptr;
}

bool SharedInitGuard::Release(std::function<void()> term) {
  bool ran = false;
  if (users_.fetch_sub(1) <= 1) {
    TakeSpin();
    if (users_.load() <= 0 && initialised_.load() != 0) {
      term();
      initialised_.store(0);
      ran = true;
    }
    ReleaseSpin();
  }
  term = nullptr;
  return ran;
}
