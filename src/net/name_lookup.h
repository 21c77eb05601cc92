#pragma once
// Host names looked up off the caller's thread: one process-wide thread (made on first need and
// kept until the program exits) resolves names one after another, so that a slow resolver holds
// up no timer and no socket loop. A dotted address needs no lookup and is answered at once. The
// caller keeps the lookup and asks it whether it is done; dropping it drops the answer.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "net/sock_addr.h"

namespace Network {

class NameLookup {
 public:
  // Starts looking `host` up with `port` (SockAddr::Set's rules, its debug-log line on failure
  // included).
  static std::shared_ptr<NameLookup> Start(const std::wstring& host, int port);

  NameLookup(std::wstring host, int port) : _host(std::move(host)), _port(port) {}

  // True once the lookup has ended; then Address is its answer (unset when the host did not
  // resolve).
  bool Done() const noexcept { return _done.load(std::memory_order_acquire); }
  const SockAddr& Address() const noexcept { return _address; }
  const std::wstring& Host() const noexcept { return _host; }

  // The lookup itself, on the looking-up thread.
  void Run();

 private:
  const std::wstring _host;
  const int _port;
  SockAddr _address;  // written once, before _done
  std::atomic<bool> _done{false};
};

// Whether `host` is a dotted IPv4 address, which resolves without a lookup.
bool IsDottedAddress(const std::wstring& host);

// Tests only: returns once no lookup is queued or running.
void WaitForNameLookups();

// Tests only: while it lives, the lookup thread asks `resolve` instead of the system's resolver
// (a dotted address still needs no lookup). `resolve` may block, as a slow resolver does.
class ScopedNameLookupOverride {
 public:
  using Resolver = std::function<SockAddr(const std::wstring& host, int port)>;
  explicit ScopedNameLookupOverride(Resolver resolve);
  ~ScopedNameLookupOverride();
  ScopedNameLookupOverride(const ScopedNameLookupOverride&) = delete;
  ScopedNameLookupOverride& operator=(const ScopedNameLookupOverride&) = delete;
};

}  // namespace Network
