/*
 * Ties a socket object to its loop and gives the concrete sockets their shared close, logging and
 * owner-notification steps. A close leaves the loop first and releases the descriptor last, under
 * the socket's mutex, which the locked notifications take as well. Each object also enters itself
 * in a usage counter when a manager is present.
 */
#include "net/socket/base_sock.h"

#include <sys/socket.h>

#include <cstdint>
#include <mutex>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/usage_counters/usage_counter_access.h"
#include "foundation/usage_counters/usage_counter_manager_interface.h"
#include "net/loop/net_manager_impl_interface.h"

namespace Network {
namespace {

// The process-wide "BaseSock" usage counter, registered by the first socket that finds a manager.
std::atomic<int32_t> g_usageValue{0};
std::atomic<uint64_t> g_usageIndex{0};
std::mutex g_usageRegistration;

// Looks at the index twice: the first look spares later sockets the mutex, the second keeps two
// threads from both registering. Gives 0 without a manager, and the constructor then counts
// nothing.
uint64_t UsageIndex(cmn::IUsageCounterManager* counters) {
  if (counters == nullptr) return 0;
  if (g_usageIndex.load() == 0) {
    std::lock_guard<std::mutex> lock(g_usageRegistration);
    if (g_usageIndex.load() == 0) counters->RegisterCounter("BaseSock", &g_usageValue, &g_usageIndex);
  }
  return g_usageIndex.load();
}

}  // namespace

BaseSock::BaseSock(INetManagerImpl* loop, const wchar_t* className)
    : _sockMutex(std::wstring(className) + L"::_SockMutex"),
      _debugLog(GetEnvironmentDebugLog()),
      _loop(loop),
      _loopName(loop->GetName()),
      _logging(loop->IsLoggingOn()),
      _usageCounters(GetEnvironmentUsageCounters()) {
  if (const uint64_t index = UsageIndex(_usageCounters.get())) _usageCounters->IncrementCounter(index);
}

BaseSock::~BaseSock() {
  Log(2, L"%ls: destroy basic socket object %d (%08X)", _loopName.c_str(), GetHandle(), GetIdentity());
  if (_usageCounters) _usageCounters->DecrementCounter(g_usageIndex.load());
}

uint32_t BaseSock::GetIdentity() const noexcept {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
}

bool BaseSock::CloseSocketHandle() {
  TimedLockGuard guard(_sockMutex, L"Close");
  if (!_socket.IsValid()) return false;
  // The loop lets go before the descriptor closes: the system may give a closed number to the next
  // socket opened, and the loop would then act on the wrong one.
  _loop->UninstallSocketEventHandling(*this);
  if (_socket.IsValid()) {
    Log(2, L"%ls: socket %d (%08X): close socket handle", _loopName.c_str(), GetHandle(), GetIdentity());
    // GetKind is virtual, so during destruction it answers for the class being destroyed; called
    // from ~BaseSock it would give kSocketKindNone and the shutdown would be skipped.
    const int32_t kind = GetKind();
    if (kind == kSocketKindTcp || kind == kSocketKindTls) _socket.Shutdown(SHUT_RDWR);
    _socket.Close();
  }
  return true;
}

void BaseSock::LeaveServiceAfterFailedOpen() {
  // CloseSocketHandle returns early without a descriptor and would leave the table slot taken;
  // this covers that case. An index of -1 means there is no slot to give back.
  if (!_socket.IsValid() && GetServiceIndex() != -1) _loop->UninstallSocketEventHandling(*this);
}

void BaseSock::LogText(const std::wstring& text) const {
  Log(2, L"%ls: socket %d (%08X): %ls", _loopName.c_str(), GetHandle(), GetIdentity(), text.c_str());
}

void BaseSock::LogSocketEvents(const wchar_t* kindText, uint32_t events, RepeatLimiter* lines,
                               uint64_t leftOut) const {
  if (!_logging || !_debugLog) return;
  // In fixed storage: with logging on this comes with the service thread's events.
  char buffer[kLogLineBytes];
  FixedText line(buffer, sizeof buffer);
  line.AppendFormat(L"%ls: %ls socket %d (%08X): handle events = ", _loopName.c_str(), kindText, GetHandle(),
                    GetIdentity());
  AppendSocketEventNames(line, events);
  if (lines != nullptr) {
    lines->Write(_debugLog, RepeatLimiter::kAlwaysLevel, line, leftOut);
  } else {
    _debugLog->WriteAlways(line.View());
  }
}

void BaseSock::LockedNotifyOwnerError(ErrInfo error) {
  // The owner's callback runs with the mutex held; as the mutex is recursive, the callback may
  // close this socket on the same thread.
  TimedLockGuard guard(_sockMutex);
  NotifyOwnerError(std::move(error));
}

void BaseSock::LockedNotifyOwnerClose(ErrInfo error) {
  TimedLockGuard guard(_sockMutex);
  NotifyOwnerClose(std::move(error));
}

}  // namespace Network
