/*
 * Provides a socket that records what the loop does with it, plus loopback helpers for loop tests.
 * The loop's callbacks store events, TLS timeouts and owner notices under one mutex, and tests
 * read copies of them or wait on the condition variable. A TestSock is put into service by Make
 * first, and then gets a descriptor from OpenUdp or ConnectTcp, which also register it for events.
 */
#include "support/test_sock.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>

#include <stdexcept>

#include "foundation/threads/timed_lock_guard.h"

namespace net_test {

using Network::kSockEventConnect;

TestSock::TestSock(Network::INetManagerImpl* loop, uint32_t eventMask, int32_t kind)
    : BaseSock(loop, L"TestSock"), _eventMask(eventMask), _kind(kind) {}

TestSock::~TestSock() { Close(); }

std::shared_ptr<TestSock> TestSock::Make(Network::INetManagerImpl& loop, uint32_t eventMask, int32_t kind) {
  // The object must be owned by a shared_ptr, because GetSharedPtr relies on shared_from_this.
  auto socket = std::make_shared<TestSock>(&loop, eventMask, kind);
  loop.AddSocketToService(socket);
  return socket;
}

bool TestSock::HandleSocketEvents(uint32_t events) {
  // Cleared before the dispatch is recorded, so a test woken by the connect event finds the
  // connecting state already over.
  if (events & kSockEventConnect) _connecting = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _dispatches.push_back({events, std::chrono::steady_clock::now()});
  }
  _changed.notify_all();
  // Called after the lock is released, so the handler may use Count or Dispatches, which take the
  // same non-recursive mutex.
  if (_handler) _handler(*this, events);
  return true;
}

void TestSock::OnTlsTimeout() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_tlsTimeouts;
  }
  _changed.notify_all();
}

void TestSock::NotifyOwnerError(ErrInfo error) {
  std::lock_guard<std::mutex> lock(_mutex);
  _ownerErrors.push_back(error.GetErrorText());
  error.MarkHandled();
}

// Close notices land in the same list as errors, so OwnerErrors returns both in the order they
// came.
void TestSock::NotifyOwnerClose(ErrInfo error) { NotifyOwnerError(std::move(error)); }

// The descriptor changes under the socket's mutex, as in the real sockets: the loop may already
// be enumerating this socket's events.
void TestSock::CreateDescriptor(platform::SocketType type) {
  TimedLockGuard guard(GetMutex(), L"CreateDescriptor");
  GetSocket() = platform::Socket::Create(type);
}

bool TestSock::OpenUdp() {
  CreateDescriptor(platform::SocketType::kDatagram);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `address` is still zero, so the system picks a free one; LocalPort reads it back.
  if (GetSocket().Bind(reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
  return GetLoop()->InstallSocketEventHandling(*this);
}

bool TestSock::ConnectTcp(const sockaddr_in& peer) {
  CreateDescriptor(platform::SocketType::kStream);
  // Set before registration, since the loop can ask for the connecting state as soon as it knows
  // the socket.
  _connecting = true;
  if (!GetLoop()->InstallSocketEventHandling(*this)) return false;
  // A result of 0 means the connect finished at once, so the loop is woken to look at the socket.
  // Any other result still returns true: it means the attempt was made, not that the connection is
  // up.
  if (GetSocket().Connect(reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0) {
    GetLoop()->MarkSocketAndWake(*this);
  }
  return true;
}

uint16_t TestSock::LocalPort() const { return BoundAddress(*this).GetPort(); }

Network::SockAddr BoundAddress(const Network::BaseSock& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  getsockname(socket.GetHandle(), reinterpret_cast<sockaddr*>(&address), &length);
  return Network::SockAddr(address);
}

std::vector<TestSock::Dispatch> TestSock::Dispatches() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _dispatches;
}

size_t TestSock::Count(uint32_t bits) const {
  std::lock_guard<std::mutex> lock(_mutex);
  size_t count = 0;
  for (const Dispatch& dispatch : _dispatches) {
    // All the bits must be present: with `bits` 5, a mask of 7 counts and a mask of 4 does not.
    if ((dispatch.events & bits) == bits) ++count;
  }
  return count;
}

size_t TestSock::TlsTimeouts() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _tlsTimeouts;
}

std::vector<std::wstring> TestSock::OwnerErrors() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _ownerErrors;
}

bool TestSock::WaitFor(uint32_t bits, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  // The count is repeated here rather than taken from Count, which would lock the mutex this
  // thread already holds.
  return _changed.wait_for(lock, timeout, [&] {
    size_t seen = 0;
    for (const Dispatch& dispatch : _dispatches) {
      if ((dispatch.events & bits) == bits) ++seen;
    }
    return seen >= count;
  });
}

LoopbackListener::LoopbackListener(int backlog) : _socket(platform::Socket::Create(platform::SocketType::kStream)) {
  _address.sin_family = AF_INET;
  _address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (_socket.Bind(reinterpret_cast<const sockaddr*>(&_address), sizeof(_address)) != 0 ||
      _socket.Listen(backlog) != 0) {
    throw std::runtime_error("loopback listener");
  }
  socklen_t length = sizeof(_address);
  // Replaces the zero port used for the bind with the one the system chose, so Address can be
  // connected to.
  getsockname(_socket.Fd(), reinterpret_cast<sockaddr*>(&_address), &length);
}

// The caller owns the returned descriptor and has to close it.
int LoopbackListener::AcceptOne() { return accept4(_socket.Fd(), nullptr, nullptr, SOCK_CLOEXEC); }

sockaddr_in RefusingAddress() {
  // Bind a port and let it go: nothing listens there afterwards.
  platform::Socket probe = platform::Socket::Create(platform::SocketType::kStream);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  probe.Bind(reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(probe.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

// The clock id is the inverted thread id shifted left by three, with 6 in the low bits. For tid 1,
// ~1 is 0xFFFFFFFE, the shift gives 0xFFFFFFF0 and the result is 0xFFFFFFF6, or -10.
std::chrono::nanoseconds ThreadCpuTime(uint32_t tid) {
  // The per-thread CPU clock of any thread of this process, as pthread_getcpuclockid makes it.
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
  timespec spent{};
  // A negative time tells the caller that the clock could not be read, for instance because the
  // thread has ended.
  if (clock_gettime(clock, &spent) != 0) return std::chrono::nanoseconds(-1);
  return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

}  // namespace net_test
