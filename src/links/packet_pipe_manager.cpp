#include "links/packet_pipe_manager.h"

namespace Network {

PacketPipeManager::~PacketPipeManager() {
  std::lock_guard lock(_mutex);
  for (auto& [name, pipe] : _pipes) pipe->_owner = nullptr;
  _pipes.clear();
}

std::shared_ptr<PacketPipe> PacketPipeManager::RegisterReceiver(std::wstring_view name, PacketPipe::Key key) {
  std::lock_guard lock(_mutex);
  auto found = _pipes.find(name);
  if (found == _pipes.end()) {
    auto pipe = std::make_shared<PacketPipe>(this, std::wstring(name), key);
    found = _pipes.emplace(std::wstring(name), std::move(pipe)).first;
  }
  found->second->AddKey(key);
  return found->second;
}

void PacketPipeManager::Release(PacketPipe& pipe, PacketPipe::Key key) {
  std::lock_guard lock(_mutex);
  const bool empty = pipe.RemoveReceiver(key);
  // Another thread may have taken the pipe out between the caller's look at its owner and here.
  if (!empty || pipe._owner.load() != this) return;
  pipe._owner = nullptr;
  // Only this pipe's entry: a newer pipe may hold the name by now.
  const auto found = _pipes.find(pipe.GetName());
  if (found != _pipes.end() && found->second.get() == &pipe) _pipes.erase(found);
}

}  // namespace Network

