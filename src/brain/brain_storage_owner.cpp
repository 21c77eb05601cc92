#include "brain/brain_storage_owner.h"

#include <utility>

#include "brain/base_brain.h"
#include "brain/brain_events.h"

namespace Core {
namespace {

// Calls the work once: from the event when it runs, else with null when the event dies unrun.
struct PostedWork {
  PostedWork(Storage::OwnerWork w, std::shared_ptr<Storage::IKeyStorage> s) : work(std::move(w)), storage(std::move(s)) {}
  PostedWork(const PostedWork&) = delete;
  PostedWork& operator=(const PostedWork&) = delete;
  ~PostedWork() {
    if (!called) work(nullptr);
  }
  void Run() {
    called = true;
    work(storage.get());
  }

  Storage::OwnerWork work;
  std::shared_ptr<Storage::IKeyStorage> storage;
  bool called = false;
};

}  // namespace

BrainStorageOwner::BrainStorageOwner(BaseBrain& brain, std::shared_ptr<Storage::IKeyStorage> storage)
    : _brain(brain), _storage(std::move(storage)) {}

void BrainStorageOwner::Post(Storage::OwnerWork work) {
  auto posted = std::make_shared<PostedWork>(std::move(work), _storage);
  _brain.Send(Sync::MakeDoVoidFuncEvent([posted] { posted->Run(); }));
}

}  // namespace Core
