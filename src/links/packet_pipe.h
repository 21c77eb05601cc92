#pragma once
// A named in-process channel of owned packets: whoever holds the pipe pushes packets into it and
// the pipe offers each one to its receivers in the order they joined until one takes it. Pipes
// are found by name through a PacketPipeManager (packet_pipe_manager.h). Push runs on the
// pushing component's thread (an audio thread, a socket loop); registration on set-up threads.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/packet.h"

namespace Network {

class PacketPipeManager;

// Offered each pushed packet, with the pipe's mutex held: takes it by moving it out of `packet`
// or leaves it for the next receiver. Must not call back into the same pipe.
class IPacketPipeReceiver {
 public:
  virtual void OnPipePacket(PacketPtr& packet) = 0;

 protected:
  ~IPacketPipeReceiver() = default;
};

// A listener for shared packets; registered with a pipe but never offered packets by Push.
class IPacketPipeSubscriber {
 public:
  virtual void OnPipePacket(SharedPacketPtr packet) = 0;

 protected:
  ~IPacketPipeSubscriber() = default;
};

class PacketPipe {
 public:
  // Identifies one registrant, in practice the address of the registering object.
  using Key = const void*;

  // Made by the manager with the first registrant's key; see PacketPipeManager::RegisterReceiver.
  PacketPipe(PacketPipeManager* owner, std::wstring name, Key firstKey);
  virtual ~PacketPipe() = default;
  PacketPipe(const PacketPipe&) = delete;
  PacketPipe& operator=(const PacketPipe&) = delete;

  const std::wstring& GetName() const noexcept { return _name; }

  // Appends (key, receiver) when the key is registered in this pipe; nothing otherwise.
  void AddReceiver(Key key, IPacketPipeReceiver* receiver);
  // Appends (key, subscriber) when the key is registered in this pipe; nothing otherwise.
  void AddSubscriber(Key key, IPacketPipeSubscriber* subscriber);
  // Removes the key with every receiver and subscriber it added; the pipe leaves its manager
  // when no key is left. Holders may keep the pipe object.
  void ReleaseReceiver(Key key);

  // Offers the packet to the receivers in order until one takes it; a packet nobody takes is
  // deleted. Either way `packet` is empty afterwards. Allocates nothing.
  void Push(PacketPtr& packet);
  void Push(PacketPtr&& packet) { Push(packet); }

 private:
  friend class PacketPipeManager;

  // Adds a registrant's key; an existing key changes nothing.
  void AddKey(Key key);
  // Removes the key and its entries; true when no key is left.
  bool RemoveReceiver(Key key);

  // The manager whose map holds this pipe; cleared when the pipe leaves it.
  std::atomic<PacketPipeManager*> _owner;
  std::mutex _mutex;
  const std::wstring _name;
  std::set<Key> _keys;
  std::vector<std::pair<Key, IPacketPipeReceiver*>> _receivers;
  std::vector<std::pair<Key, IPacketPipeSubscriber*>> _subscribers;
};

}  // namespace Network
