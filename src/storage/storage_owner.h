#pragma once
// The thread that owns a key storage, as other threads reach it without waiting for it: the
// storage filer's writer hands it the work that reads or changes the storage (applying an edit
// file, collecting a backup). The key storage has no locks, so at every moment one thread owns
// it: the brain thread while it runs, the thread that runs the brain's Init or Deinit
// otherwise; work posted while the brain thread does not run waits for it, and work posted
// after it has stopped is dropped.

#include <functional>

namespace Storage {

class IKeyStorage;

// Called exactly once: with the storage, on the owner's thread, when the work runs there; or
// with null, on any thread, when it never will.
using OwnerWork = std::function<void(IKeyStorage* storage)>;

class IStorageOwner {
 public:
  virtual ~IStorageOwner() = default;
  // Queues the work for the owner's thread and returns at once; never runs it on the calling
  // thread. Any thread.
  virtual void Post(OwnerWork work) = 0;
};

}  // namespace Storage
