#pragma once
// The part every socket shares (UDP, TCP, listening, TLS): its platform socket, the loop it
// belongs to with a copy of the loop's name and logging switch, its own recursive mutex, its slot
// in the loop's socket table, its connect-check mark and its owed-turn mark. The virtual operations are what the loop
// calls to dispatch events, place the socket and report errors to the socket's owner. Each
// concrete socket derives from its own interface first, then from BaseSock, then from
// shared-from-this of itself, and is always held by a shared pointer.
//
// Lock order: the socket's mutex before the loop's socket table lock and the TLS timer lock. The
// descriptor and the connect-check mark change only under the socket's mutex; the service index
// only under the loop's table lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/debug_log/fixed_line_log.h"
#include "foundation/errors/err_info.h"
#include "foundation/text/format.h"
#include "foundation/threads/named_mutex.h"
#include "net/socket/socket_kind.h"
#include "platform/sockets/socket.h"

class RepeatLimiter;

namespace cmn {
class IUsageCounterManager;
}

namespace Network {

class INetManagerImpl;

class BaseSock {
 public:
  // `className` names the socket's mutex: "<className>::_SockMutex".
  BaseSock(INetManagerImpl* loop, const wchar_t* className);
  // Does not close the descriptor: the concrete sockets close in their own destructors.
  virtual ~BaseSock();
  BaseSock(const BaseSock&) = delete;
  BaseSock& operator=(const BaseSock&) = delete;

  // The socket itself, shared (std::bad_weak_ptr when no shared pointer holds it).
  virtual std::shared_ptr<BaseSock> GetSharedPtr() = 0;
  // The concrete socket's close; every one ends in CloseSocketHandle.
  virtual void Close() = 0;
  virtual int32_t GetKind() const { return kSocketKindNone; }
  // The events the socket wants recorded; read when the loop registers it.
  virtual uint32_t GetEventMask() const { return 0; }
  // The socket's event handler, run by its loop on the service thread, also with no bits.
  virtual bool HandleSocketEvents(uint32_t events) = 0;
  // Output is waiting; the loop then adds IDLE to the events.
  virtual bool HasDataToSend() const { return false; }
  // A TCP connect is in progress; CONNECT is delivered only then.
  virtual bool IsConnecting() const { return false; }
  // The socket's share of its loop's load.
  virtual uint32_t GetLoadWeight() const = 0;
  // The socket's TLS handshake timer ran out.
  virtual void OnTlsTimeout() {}
  // Hand an error, or a closed connection with its reason, to the owner's callback.
  virtual void NotifyOwnerError(ErrInfo error) = 0;
  virtual void NotifyOwnerClose(ErrInfo error) = 0;

  // The descriptor for log lines, -1 when not open.
  int GetHandle() const noexcept { return _socket.Fd(); }
  bool IsHandleValid() const noexcept { return _socket.IsValid(); }
  // The platform socket; the loop selects and reads its events, the concrete socket calls it.
  platform::Socket& GetSocket() noexcept { return _socket; }
  const platform::Socket& GetSocket() const noexcept { return _socket; }
  // The low 32 bits of this part's address: the "(%08X)" of log lines.
  uint32_t GetIdentity() const noexcept;
  NamedMutex& GetMutex() const noexcept { return _sockMutex; }
  INetManagerImpl* GetLoop() const noexcept { return _loop; }

  // Leaves the loop (event handling, table, TLS timer), shuts a TCP or TLS connection down in both
  // directions and closes the descriptor. True when a descriptor was closed.
  bool CloseSocketHandle();
  // "<loop>: socket <handle> (<identity>): <text>" at level 2, when logging is on.
  void LogText(const std::wstring& text) const;
  // The handler's event line ("UDP", "TCP" or "TCP listening" as the kind), when logging is on;
  // a limited line ends with the count of those it left out.
  void LogSocketEvents(const wchar_t* kindText, uint32_t events, RepeatLimiter* lines = nullptr,
                       uint64_t leftOut = 0) const;
  // NotifyOwnerError / NotifyOwnerClose under the socket's mutex.
  void LockedNotifyOwnerError(ErrInfo error);
  void LockedNotifyOwnerClose(ErrInfo error);

  // The loop's bookkeeping: the slot in its table (-1 outside it) and the connect-check mark.
  int32_t GetServiceIndex() const noexcept { return _serviceIndex.load(std::memory_order_relaxed); }
  void SetServiceIndex(int32_t index) noexcept { _serviceIndex.store(index, std::memory_order_relaxed); }
  bool GetConnectCheck() const noexcept { return _connectCheck; }
  void SetConnectCheck(bool on) noexcept { _connectCheck = on; }
  // The socket stopped reading at its turn's bound (net/socket/fair_turns.h): the loop's next pass
  // dispatches READ to it. Any thread sets it; the loop takes it.
  void SetTurnOwed() noexcept { _turnOwed.store(true, std::memory_order_release); }
  bool TakeTurnOwed() noexcept { return _turnOwed.exchange(false, std::memory_order_acq_rel); }

 protected:
  // After an open that failed before the socket had a descriptor: takes the socket out of its
  // loop's table, as a close would, so that sockets made for failing opens do not pile up there.
  void LeaveServiceAfterFailedOpen();
  // Formats and writes the line at `level` when the socket's logging is on and the log keeps that
  // level; nothing is formatted otherwise, since most lines sit on the service thread's paths,
  // and what is formatted goes into fixed storage: the service thread allocates nothing for it.
  template <typename... Args>
  void Log(int level, const wchar_t* format, Args... args) const {
    if (_logging) LogFixedLine(_debugLog, level, format, args...);
  }
  static constexpr size_t kLogLineBytes = 1024;
  // A line at `level` would be written: test it before building arguments that cost.
  bool LogsAt(int level) const { return _logging && LogTakes(_debugLog, level); }
  bool IsLoggingOn() const noexcept { return _logging; }
  const std::wstring& GetLoopName() const noexcept { return _loopName; }
  const std::shared_ptr<IDebugLog>& GetDebugLog() const noexcept { return _debugLog; }

 private:
  mutable NamedMutex _sockMutex;
  std::shared_ptr<IDebugLog> _debugLog;
  INetManagerImpl* const _loop;
  const std::wstring _loopName;
  platform::Socket _socket;
  const bool _logging;
  std::atomic<int32_t> _serviceIndex{-1};
  std::shared_ptr<cmn::IUsageCounterManager> _usageCounters;
  bool _connectCheck = false;
  std::atomic<bool> _turnOwed{false};
};

}  // namespace Network
