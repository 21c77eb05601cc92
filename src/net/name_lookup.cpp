/*
 * Answers a lookup on the caller's thread when the host is empty or a dotted address, and
 * otherwise queues it for one worker thread that takes lookups in order. Run stores the address
 * first and then sets _done with release order, which pairs with the acquire load in Done: a
 * caller that sees true can read Address without a lock. The queue, _stop and _busy share one
 * mutex, which the worker lets go while a lookup runs.
 */
#include "net/name_lookup.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/text/utf8.h"
#include "foundation/threads/program_singleton.h"
#include "foundation/threads/thread_starter.h"

namespace Network {
namespace {

// The looking-up thread and its queue.
class NameLookupThread {
 public:
  NameLookupThread() { _thread = os::StartThread("NameLookup", [this] { Loop(); }); }
  ~NameLookupThread() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stop = true;
    }
    _wake.notify_all();
    // Waits for a lookup in progress to end; those still queued are dropped unrun, since Loop
    // tests _stop before it takes the next one.
    _thread.join();
  }

  // Until the queue is empty and no lookup runs.
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait(lock, [this] { return _stop || (_queue.empty() && !_busy); });
  }

  // Kept weakly: a lookup nobody waits for any more is skipped.
  void Add(const std::shared_ptr<NameLookup>& lookup) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _queue.push_back(lookup);
    }
    _wake.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(_mutex);
    while (true) {
      // Signalled at the top of each round, so that skipping an expired lookup also wakes WaitIdle
      // when it emptied the queue.
      _idle.notify_all();
      _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
      if (_stop) return;
      std::shared_ptr<NameLookup> lookup = _queue.front().lock();
      _queue.pop_front();
      if (!lookup) continue;
      // Marks the time in which the queue may be empty although its last lookup still runs.
      _busy = true;
      lock.unlock();
      lookup->Run();
      // This may be the last reference, so it is dropped before the mutex is taken again.
      lookup.reset();
      lock.lock();
      _busy = false;
    }
  }

  std::mutex _mutex;
  std::condition_variable _wake;
  std::condition_variable _idle;
  bool _stop = false;
  bool _busy = false;
  std::deque<std::weak_ptr<NameLookup>> _queue;
  std::thread _thread;
};

// The thread, made on first need and kept until the program exits.
constinit ProgramSingleton<NameLookupThread> g_thread;
ProgramSingleton<NameLookupThread>::ProgramUse g_threadUse(g_thread);

// The tests' resolver, when one is installed.
std::mutex g_overrideMutex;
std::shared_ptr<const ScopedNameLookupOverride::Resolver> g_override;  // under g_overrideMutex

}  // namespace

void WaitForNameLookups() {
  g_thread.IfMade([](NameLookupThread& thread) { thread.WaitIdle(); });
}

bool IsDottedAddress(const std::wstring& host) {
  in_addr address{};
  return host.find(L'\0') == std::wstring::npos && inet_pton(AF_INET, WideToUtf8(host).c_str(), &address) == 1;
}

ScopedNameLookupOverride::ScopedNameLookupOverride(Resolver resolve) {
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_override = std::make_shared<const Resolver>(std::move(resolve));
}

ScopedNameLookupOverride::~ScopedNameLookupOverride() {
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_override.reset();
}

void NameLookup::Run() {
  std::shared_ptr<const ScopedNameLookupOverride::Resolver> resolve;
  if (!_host.empty() && !IsDottedAddress(_host)) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    // The copy keeps the resolver alive if the override ends meanwhile, and lets it block without
    // holding the mutex.
    resolve = g_override;
  }
  if (resolve) {
    _address = (*resolve)(_host, _port);
  } else {
    _address.Set(_host, _port);
  }
  _done.store(true, std::memory_order_release);
}

std::shared_ptr<NameLookup> NameLookup::Start(const std::wstring& host, int port) {
  auto lookup = std::make_shared<NameLookup>(host, port);
  if (host.empty() || IsDottedAddress(host)) {
    lookup->Run();
    return lookup;
  }
  g_thread.With([&lookup](NameLookupThread& thread) { thread.Add(lookup); });
  return lookup;
}

}  // namespace Network
