#pragma once
// The registry of named packet pipes of the process (the brain holds the one instance). Any
// thread may call it; its mutex is taken before a pipe's mutex, never after.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "links/packet_pipe.h"

namespace Network {

class PacketPipeManager {
 public:
  PacketPipeManager() = default;
  // Detaches the pipes still registered: their holders may use them on, without a manager.
  virtual ~PacketPipeManager();
  PacketPipeManager(const PacketPipeManager&) = delete;
  PacketPipeManager& operator=(const PacketPipeManager&) = delete;

  // The pipe of that name, made when there is none; the key joins the pipe's registrants.
  std::shared_ptr<PacketPipe> RegisterReceiver(std::wstring_view name, PacketPipe::Key key);

 private:
  friend class PacketPipe;

  // PacketPipe::ReleaseReceiver of a pipe that this manager holds.
  void Release(PacketPipe& pipe, PacketPipe::Key key);

  std::mutex _mutex;
  std::map<std::wstring, std::shared_ptr<PacketPipe>, std::less<>> _pipes;
};

}  // namespace Network
