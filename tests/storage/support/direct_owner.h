#pragma once
// A storage owner for filer tests whose storage has no thread of its own: posted work runs at
// once on the posting thread (the filer's writer), with the storage.

#include <memory>

#include "storage/key_storage_interface.h"
#include "storage/storage_owner.h"

namespace storage_test {

class DirectOwner final : public Storage::IStorageOwner {
 public:
  explicit DirectOwner(std::shared_ptr<Storage::IKeyStorage> storage) : _storage(std::move(storage)) {}
  void Post(Storage::OwnerWork work) override { work(_storage.get()); }

 private:
  std::shared_ptr<Storage::IKeyStorage> _storage;
};

inline std::shared_ptr<Storage::IStorageOwner> OwnerOf(std::shared_ptr<Storage::IKeyStorage> storage) {
  return std::make_shared<DirectOwner>(std::move(storage));
}

}  // namespace storage_test
