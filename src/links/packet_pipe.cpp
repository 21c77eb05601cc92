/*
 * Offers each pushed packet to the receivers in the order they joined until one takes it.
 * Membership hangs on keys: a key is registered first, receivers and subscribers join under it,
 * and removing it drops both. One mutex guards the keys and both lists.
 */
#include "links/packet_pipe.h"

#include <algorithm>

#include "links/packet_pipe_manager.h"

namespace Network {
namespace {

// Room for the usual few receivers, so that joining does not allocate while packets flow.
constexpr size_t kReservedEntries = 10;

}  // namespace

PacketPipe::PacketPipe(PacketPipeManager* owner, std::wstring name, Key firstKey)
    : _owner(owner), _name(std::move(name)), _keys{firstKey} {
  _receivers.reserve(kReservedEntries);
  _subscribers.reserve(kReservedEntries);
}

void PacketPipe::AddKey(Key key) {
  std::lock_guard lock(_mutex);
  _keys.insert(key);
}

void PacketPipe::AddReceiver(Key key, IPacketPipeReceiver* receiver) {
  std::lock_guard lock(_mutex);
  // A key released in the meantime adds nothing; its entry would otherwise stay, since removal
  // looks only at registered keys.
  if (_keys.count(key) != 0) _receivers.emplace_back(key, receiver);
}

void PacketPipe::AddSubscriber(Key key, IPacketPipeSubscriber* subscriber) {
  std::lock_guard lock(_mutex);
  if (_keys.count(key) != 0) _subscribers.emplace_back(key, subscriber);
}

bool PacketPipe::RemoveReceiver(Key key) {
  std::lock_guard lock(_mutex);
  if (_keys.erase(key) != 0) {
    std::erase_if(_receivers, [key](const auto& entry) { return entry.first == key; });
    std::erase_if(_subscribers, [key](const auto& entry) { return entry.first == key; });
  }
  // True tells the caller that no key is left.
  return _keys.empty();
}

void PacketPipe::ReleaseReceiver(Key key) {
  PacketPipeManager* owner = _owner.load();
  if (owner != nullptr) {
    owner->Release(*this, key);
  } else {
    // Out of the manager already: no registration can add keys any more.
    RemoveReceiver(key);
  }
}

void PacketPipe::Push(PacketPtr& packet) {
  {
    std::lock_guard lock(_mutex);
    for (const auto& [key, receiver] : _receivers) {
      // A receiver takes the packet by emptying the pointer.
      if (!packet) break;
      receiver->OnPipePacket(packet);
    }
  }
  // A packet nobody took is dropped here, so the caller's pointer is empty either way.
  packet.reset();
}

}  // namespace Network
