#pragma once
// The brain as the owner of its key storage, for the storage filer's writer thread: posted
// work runs on the brain thread as a function event, after the events posted before it. Work
// posted before Start runs once the brain thread starts; work that a stopped queue drops is
// called with null. So the storage is only ever used by the brain thread while it runs, and by
// the thread that drives Init and Deinit otherwise.

#include <memory>

#include "storage/key_storage_interface.h"
#include "storage/storage_owner.h"

namespace Core {

class BaseBrain;

class BrainStorageOwner final : public Storage::IStorageOwner {
 public:
  // The brain must outlive the owner's use (the brain removes its storage from the filer in
  // Deinit, which ends the filer's use).
  BrainStorageOwner(BaseBrain& brain, std::shared_ptr<Storage::IKeyStorage> storage);
  void Post(Storage::OwnerWork work) override;

 private:
  BaseBrain& _brain;
  const std::shared_ptr<Storage::IKeyStorage> _storage;
};

}  // namespace Core
