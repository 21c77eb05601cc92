#pragma once
// A socket service loop: one service thread that waits on the loop's event set (socket events,
// wakes, the nearest TLS handshake expiry, at most 3000 ms) and on every wake dispatches every
// socket of its table with the events recorded on it, and READ to a socket that owes itself a
// turn (net/socket/fair_turns.h). With post-processing on, a second thread runs the receive
// callbacks the sockets post. Both threads ask for time-critical priority. INetManager::Create
// makes it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/debug_log/fixed_line_log.h"
#include "foundation/statistics/error_state.h"
#include "foundation/text/format.h"
#include "foundation/threads/named_mutex.h"
#include "net/loop/loop_statistics.h"
#include "net/loop/net_manager_impl_interface.h"
#include "net/loop/post_ring.h"
#include "net/loop/socket_table.h"
#include "net/loop/tls_timer_manager.h"
#include "platform/sockets/socket_event_set.h"

namespace Network {

class NetManager final : public INetManagerImpl {
 public:
  // The longest wait without a TLS timer pending.
  static constexpr uint32_t kMaxWaitMs = 3000;

  NetManager(std::wstring_view name, bool autostart, bool postProcess);
  // Stops the loop when it still runs.
  ~NetManager() override;

  bool Start() override;
  void Stop() override;
  bool IsRunning() const override { return _running.load(); }
  std::shared_ptr<IUdpSock> CreateUdpSock() override;
  std::shared_ptr<ITcpSock> CreateTcpSock() override;
  std::shared_ptr<ITcpSock> CreateTcpSecureSock() override;
  std::shared_ptr<ITcpListenSock> CreateTcpListenSock() override;
  bool IsLoggingOn() const override { return _logging; }
  uint64_t GetNumSockets() const override;
  uint64_t GetLoad() const override { return _table.Load(); }

  const std::wstring& GetName() const override { return _name; }
  void AddSocketToService(const std::shared_ptr<BaseSock>& socket) override;
  bool InstallSocketEventHandling(BaseSock& socket) override;
  void UninstallSocketEventHandling(BaseSock& socket) override;
  void MarkSocketAndWake(BaseSock& socket) override;
  void OweTurn(BaseSock& socket) override;
  void RequestWrite(BaseSock& socket) override;
  void NotifyWriteBlocked(BaseSock& socket) override;
  void SetOwnerManager(INetManagerMulti* owner) override { _owner.store(owner); }
  INetManagerMulti* GetOwnerManager() const override { return _owner.load(); }
  void Wake() override { _events.Wake(); }
  void AddStatInterval(NetStats statistic, int64_t start, int64_t end) override;
  void AddIoStat(IoStatCounter counter, uint64_t amount) override;
  void PostCallbackJob(std::shared_ptr<ICallbackJob> job) override;
  bool IsOwnThread() const override;
  bool IsPostProcessOn() const override { return _postProcess; }

  bool SetTlsTimeout(BaseSock& socket, uint32_t timeoutMs) override;
  bool ClearTlsTimeout(BaseSock& socket) override;

  // The kernel id of the service thread, 0 before it has started.
  uint32_t GetServiceThreadId() const noexcept { return _serviceThreadId.load(); }

 private:
  // Puts a socket just made into the table under its own lock, as every create operation does.
  template <class Sock>
  std::shared_ptr<Sock> Serve(std::shared_ptr<Sock> socket, const wchar_t* createdLine);
  // The service thread's body.
  void Process();
  // The post-processing thread's body.
  void PostProcess();
  // One pass: every socket of a snapshot of the table, in slot order. Returns how many.
  size_t DispatchAll();
  bool HandleSocketEvents(BaseSock& socket);
  void RemoveSocketFromService(BaseSock& socket);
  // Takes every socket out of the table and closes it (the service thread, on its way out).
  void ClearAll();
  void IoStat();
  // Logs a refusal of the time-critical priority the calling thread was started with.
  static void ReportPriority(const char* method);
  // "NetManager "<name>"" followed by the formatted ending, at `level`, in fixed storage: the
  // loop's threads say with it that they start and end.
  template <typename... Args>
  void LogNameLine(int level, const wchar_t* endingFormat, Args... args) const {
    if (!LogTakes(_debugLog, level)) return;
    char buffer[kFixedLogLineBytes];
    FixedText line(buffer, sizeof buffer);
    line.Append("NetManager \"");
    line.Append(std::wstring_view(_name));
    line.Append("\"");
    line.AppendFormat(endingFormat, args...);
    _debugLog->Write(line.View(), level);
  }
  // Formats and writes the line only when the loop's logging is on and the log keeps the level,
  // in fixed storage: the service thread passes here on every wait, and allocates nothing.
  template <typename... Args>
  void Log(int level, const wchar_t* format, Args... args) const {
    if (_logging) LogFixedLine(_debugLog, level, format, args...);
  }

  const std::shared_ptr<IDebugLog> _debugLog;
  const std::wstring _name;
  const bool _logging;
  const bool _postProcess;
  LoopStatistics _statistics;

  std::mutex _lifecycleMutex;  // Start and Stop
  std::thread _serviceThread;
  std::thread _postThread;
  std::atomic<bool> _running{false};
  std::atomic<uint32_t> _serviceThreadId{0};
  std::atomic<uint32_t> _postThreadId{0};

  PostRing _postRing;
  std::mutex _ringMutex;  // serves the condition variable only
  std::condition_variable _ringCondition;
  std::atomic<bool> _ringNotify{false};

  platform::SocketEventSet _events;
  ErrorState _waitErrors;

  mutable NamedMutex _servicedSocketsMutex;
  SocketTable _table;
  std::atomic<INetManagerMulti*> _owner{nullptr};
  std::vector<std::shared_ptr<BaseSock>> _snapshot;  // the service thread's, reused every pass

  TlsTimerManagerImpl _tlsTimers;
};

}  // namespace Network
