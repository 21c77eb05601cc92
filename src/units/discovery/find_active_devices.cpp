/*
 * Fans a search out to one thread per local address and merges the results once all have ended.
 * Each thread writes only to its own slot, so the slots need no lock; the socket loop is shared.
 * Threads are joined first, then the loop stops, then the slots are read.
 */
#include "units/discovery/find_active_devices.h"

#include <arpa/inet.h>

#include <memory>
#include <system_error>
#include <thread>

#include "foundation/threads/thread_starter.h"
#include "net/loop/net_manager_interface.h"
#include "units/discovery/adapter_addresses.h"
#include "units/discovery/broadcast_receiver.h"

namespace Kestrune {
namespace {

// One address's part of a search; written only by its own thread until the join.
struct AdapterDiscoverySlot {
  ErrInfo Result = ERR_INFO("Kestrune::FindActiveDevices");
  std::vector<DeviceInfoEx> Found;
  std::thread Thread;
};

// The address in host order; 0 for a text that is not a dotted IPv4 address.
uint32_t ParseIpv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0;
}

// Takes the address and port in host order and stores both in network order.
Network::SockAddr MakeAddress(uint32_t hostOrder, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(hostOrder);
  return Network::SockAddr(address);
}

}  // namespace

ErrInfo FindActiveDevices(std::vector<DeviceInfoEx>& units) {
  ErrInfo result = ERR_INFO("Kestrune::FindActiveDevices");
  units.clear();
  std::vector<NetworkAdapterAddress> addresses;
  if (!EnumerateIpv4Adapters(addresses)) {
    return result.SetTextCStr(L"Error enumerating network interfaces (sensing Kestrune devices)");
  }
  if (addresses.empty()) return result;
  std::unique_ptr<Network::INetManager> loop = Network::INetManager::Create(L"BroadcastReceiver NetManager", true, 1, false);
  if (loop == nullptr) return result.SetTextCStr(L"Can not create UdpNetMan");

  // Sized once, before the first thread starts: the threads hold references to the elements, which
  // growing the vector would move.
  std::vector<AdapterDiscoverySlot> slots(addresses.size());
  for (size_t j = 0; j < addresses.size(); ++j) {
    const uint32_t address = ParseIpv4(addresses[j].Address);
    const uint32_t mask = ParseIpv4(addresses[j].Mask);
    const Network::SockAddr local = MakeAddress(address, kDiscoveryPort);
    const Network::SockAddr broadcast = MakeAddress(address | ~mask, kDiscoveryPort);
    AdapterDiscoverySlot& slot = slots[j];
    try {
      slot.Thread = os::StartThread("KestruneSearch", [&slot, &loop, local, broadcast] {
        BroadcastReceiver receiver(local, broadcast);
        slot.Result = receiver.FindActiveDevices(slot.Found, *loop);
      });
    } catch (const std::system_error& error) {
      // The failure counts for this address alone; its Thread stays empty, which is why the join
      // below tests joinable.
      slot.Result.SetTextUtf8(std::string("Can not start the search thread: ") + error.what());
    }
  }
  for (AdapterDiscoverySlot& slot : slots) {
    if (slot.Thread.joinable()) slot.Thread.join();
  }
  // Only after the joins, since the searches' connections run on this loop.
  loop->Stop();

  for (AdapterDiscoverySlot& slot : slots) {
    if (slot.Result.IsOk()) {
      units.insert(units.end(), slot.Found.begin(), slot.Found.end());
    } else {
      result.AddText(slot.Result.GetErrorText());
      // The text now lives on in `result`; an error dropped unhandled would also be written to the
      // debug log.
      slot.Result.MarkHandled();
    }
  }
  return result;
}

}  // namespace Kestrune
