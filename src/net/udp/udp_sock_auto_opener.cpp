/*
 * Runs one thread that walks a list of weakly held sockets, calls TryOpen on each and removes
 * those that are gone or need no more attempts. The list and the stop flag share one mutex, held
 * through a whole pass and released during the wait between passes. Adding a socket therefore
 * blocks while a pass runs.
 */
#include "net/udp/udp_sock_auto_opener.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/threads/program_singleton.h"
#include "foundation/threads/thread_starter.h"
#include "net/udp/udp_sock_auto.h"

namespace Network {
namespace {

// Counted from the end of a pass: if the attempts take 2 s, passes start 7 s apart.
constexpr std::chrono::seconds kRetryPeriod{5};

class UdpSockAutoOpener final : public IUdpSockAutoOpener {
 public:
  UdpSockAutoOpener() {
    _sockets.reserve(500);
    // Started last, when all the state that Run uses has been constructed.
    _thread = os::StartThread("UdpSockAuto", [this] { Run(); });
  }
  ~UdpSockAutoOpener() override {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      // Set under the mutex so that the change cannot fall between the thread's check of the flag
      // and its wait, which would lose the wake-up. A running pass is finished before the thread
      // exits.
      _stop = true;
    }
    _wake.notify_all();
    _thread.join();
  }

  void AddSocket(const std::shared_ptr<UdpSockAuto>& socket) override {
    std::lock_guard<std::mutex> lock(_mutex);
    // Does not wake the thread, so the socket waits out the current period. A socket closed and
    // reopened between passes may be listed twice; once it is open, TryOpen returns true for both
    // entries.
    _sockets.push_back(socket);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_stop) {
      for (size_t i = 0; i < _sockets.size();) {
        std::shared_ptr<UdpSockAuto> socket = _sockets[i].lock();
        // Removal keeps the index where it is: with A, B, C and A done, the list becomes C, B and
        // C is tried next.
        if (!socket || socket->TryOpen()) {
          // The last entry takes this place and is looked at next.
          _sockets[i] = std::move(_sockets.back());
          _sockets.pop_back();
          continue;
        }
        ++i;
      }
      _wake.wait_until(lock, std::chrono::steady_clock::now() + kRetryPeriod, [this] { return _stop; });
    }
  }

  std::mutex _mutex;
  std::condition_variable _wake;
  bool _stop = false;
  std::vector<std::weak_ptr<UdpSockAuto>> _sockets;
  std::thread _thread;
};

// The opener, made on first need and kept until the program exits.
constinit ProgramSingleton<UdpSockAutoOpener> g_opener;
ProgramSingleton<UdpSockAutoOpener>::ProgramUse g_openerUse(g_opener);

}  // namespace

void LeaveWithUdpSockAutoOpener(const std::shared_ptr<UdpSockAuto>& socket) {
  g_opener.With([&socket](UdpSockAutoOpener& opener) { opener.AddSocket(socket); });
}

}  // namespace Network
