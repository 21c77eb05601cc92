#pragma once
// A stored value's way to disk and back, as the service's records take it: stored in a key
// storage whose filer writes to a folder, then loaded from that folder into a fresh storage.

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/text/utf8.h"
#include "storage/filer/key_storage_filer_interface.h"
#include "storage/key_storage_interface.h"
#include "storage/support/direct_owner.h"

namespace test_support {

// The value found under `key` after `value` was stored there, written to `folder` (made when
// missing) and loaded back into a new storage; null when it did not come back.
inline Storage::ValuePtr StoreAndReload(const std::filesystem::path& folder, const std::wstring& key,
                                        Storage::ValuePtr value) {
  std::filesystem::create_directories(folder / "backup");
  const std::wstring path = Utf8ToWide(folder.string());
  const std::wstring backup = Utf8ToWide((folder / "backup").string());
  const std::wstring edit = Utf8ToWide((folder / "storage-edit").string());
  const auto addTo = [&](const std::shared_ptr<Storage::IKeyStorageFiler>& filer,
                         const std::shared_ptr<Storage::IKeyStorage>& storage) {
    return filer->AddStorage(storage, path.c_str(), backup.c_str(), edit.c_str(), storage_test::OwnerOf(storage));
  };

  auto storage = Storage::CreateKeyStorage();
  auto filer = Storage::CreateKeyStorageFiler();
  const int64_t written = addTo(filer, storage);
  if (written < 0) return nullptr;
  storage->SetValue(key, std::move(value), nullptr);
  filer->RemoveStorage(static_cast<uint64_t>(written));  // writes what is pending

  auto reloaded = Storage::CreateKeyStorage();
  auto loader = Storage::CreateKeyStorageFiler();
  const int64_t read = addTo(loader, reloaded);
  if (read < 0 || !loader->Load(static_cast<uint64_t>(read))) return nullptr;
  loader->RemoveStorage(static_cast<uint64_t>(read));
  return reloaded->GetValue(key);
}

}  // namespace test_support
