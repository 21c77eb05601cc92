/*
 * Runs a socket loop on a service thread, with an optional second thread for callback jobs. Each
 * turn of the service thread handles TLS timers, reports statistics, waits on the event set and
 * then passes over a snapshot of the served sockets. Other threads change a socket or the table
 * under its lock and then wake the wait so that the change is noticed. Where a socket's mutex and
 * the table mutex are held together, the socket's is taken first. Stopping clears the running
 * flag, wakes and joins the threads, and the service thread closes the remaining sockets on its
 * way out.
 */
#include "net/loop/net_manager.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/err_info.h"
#include "foundation/text/format.h"
#include "foundation/threads/thread_id.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/perf_counter.h"
#include "foundation/time/sleep.h"
#include "foundation/time/wait_microseconds.h"
#include "net/loop/callback_job.h"
#include "net/socket/base_sock.h"
#include "net/tcp/tcp_listen_sock.h"
#include "net/tcp/tcp_sock.h"
#include "net/tls/tcp_secure_sock.h"
#include "net/udp/udp_sock.h"
#include "platform/win32_error.h"

namespace Network {
namespace {

// How long the service thread rests after a failed wait, so that a wait that keeps failing does
// not spin a real-time thread.
constexpr uint32_t kWaitFailureBackoffMs = 10;

// Statistics are on unless a log stream is in the off state, so having no log at all leaves them
// on. The common stream is asked first and wins: for a manager named "A", switching off
// "NetManager-Stat" is enough, whatever "NetManager-A-Stat" says.
bool StatisticsSwitch(const std::shared_ptr<IDebugLog>& log, const std::wstring& name) {
  if (!log) return true;
  constexpr int kStreamOff = 1;
  if (log->GetLogStreamState(L"NetManager-Stat") == kStreamOff) return false;
  return log->GetLogStreamState(L"NetManager-" + name + L"-Stat") != kStreamOff;
}

// The default is the reverse of StatisticsSwitch: without a log, or below level 4, logging is off.
// Above that, either the common name or the manager's own name enables it.
bool LoggingSwitch(const std::shared_ptr<IDebugLog>& log, const std::wstring& name) {
  return log && log->GetLoggingLevel() >= 4 &&
         (log->IsLogEnabled(L"NetManager") || log->IsLogEnabled(L"NetManager-" + name));
}

const wchar_t* OnOff(bool on) { return on ? L"ON" : L"OFF"; }

// The socket's event mask as the event set takes it (IDLE and SOCK_ERR have no counterpart).
uint32_t ToSelectedEvents(uint32_t mask) {
  uint32_t events = 0;
  if (mask & kSockEventRead) events |= platform::kEventRead;
  if (mask & kSockEventWrite) events |= platform::kEventWrite;
  if (mask & kSockEventOob) events |= platform::kEventOob;
  if (mask & kSockEventClose) events |= platform::kEventClose;
  if (mask & kSockEventAccept) events |= platform::kEventAccept;
  if (mask & kSockEventConnect) events |= platform::kEventConnect;
  return events;
}

// Recorded events as dispatched; CONNECT is handled apart and never part of the mask.
uint32_t ToDispatchedEvents(uint32_t events) {
  uint32_t mask = 0;
  if (events & platform::kEventRead) mask |= kSockEventRead;
  if (events & platform::kEventWrite) mask |= kSockEventWrite;
  if (events & platform::kEventOob) mask |= kSockEventOob;
  if (events & platform::kEventClose) mask |= kSockEventClose;
  if (events & platform::kEventAccept) mask |= kSockEventAccept;
  return mask;
}

}  // namespace

NetManager::NetManager(std::wstring_view name, bool autostart, bool postProcess)
    : _debugLog(GetEnvironmentDebugLog()),
      _name(name),
      _logging(LoggingSwitch(_debugLog, _name)),
      _postProcess(postProcess),
      _statistics(_name, StatisticsSwitch(_debugLog, _name)),
      _waitErrors(L"NetManager::Wait"),
      _servicedSocketsMutex(L"NetManager::ServicedSocketsMutex") {
  LogWrite(_debugLog, 0,
           FormatWString(L"NetManager \"%ls\" created; statistic is %ls; logging is %ls; watcher %ls", _name.c_str(),
                         OnOff(_statistics.IsEnabled()), OnOff(_logging), L"WinSock2"));
  // A refused thread makes Start throw out of the constructor. The destructor does not run then,
  // so Start has to join what it started by itself.
  if (autostart) Start();
}

// Stop comes first so that the service thread has been joined and no longer scans the timers when
// they are cleared. This must run off the loop's own threads, where Stop returns without joining.
NetManager::~NetManager() {
  Stop();
  _tlsTimers.Clear();
  LogWrite(_debugLog, 0, FormatWString(L"NetManager \"%ls\" destroyed", _name.c_str()));
}

bool NetManager::IsOwnThread() const {
  const uint32_t self = CurrentThreadId();
  return self == _serviceThreadId.load() || self == _postThreadId.load();
}

// Returns true when the loop already runs and false when the event set is not usable; a thread
// that can't be created leaves as an exception. The lifecycle mutex keeps Start and Stop from
// overlapping.
bool NetManager::Start() {
  std::lock_guard<std::mutex> lock(_lifecycleMutex);
  if (_running.load()) return true;
  if (!_events.IsValid()) return false;
  // A job posted while the loop was stopped may still sit in the ring; it is dropped before a new
  // post-processing thread could run it.
  _postRing.Clear();
  // Set before the threads start, because both loops test it first and would end at once.
  _running.store(true);
  try {
    _serviceThread = os::StartThread("NetLoop", os::kPriorityTimeCritical, [this] { Process(); });
    if (_postProcess) _postThread = os::StartThread("NetPost", os::kPriorityTimeCritical, [this] { PostProcess(); });
  } catch (...) {
    // The system refused a thread: nothing stays started, and the caller gets its error.
    _running.store(false);
    // The service thread may already be waiting, and the wake lets it see the cleared flag so that
    // the join returns. The post-processing thread needs no join here, as creating it is the last
    // step that can throw.
    _events.Wake();
    if (_serviceThread.joinable()) _serviceThread.join();
    throw;
  }
  return true;
}

void NetManager::Stop() {
  // A thread can't join itself. The test comes before the lifecycle mutex because another thread
  // may hold that mutex in Stop while it waits for this very thread to end.
  if (IsOwnThread()) {
    LogNameLine(0, L": Stop refused on the loop's own thread");
    return;
  }
  std::lock_guard<std::mutex> lock(_lifecycleMutex);
  if (!_running.load() && !_serviceThread.joinable()) return;
  _running.store(false);
  _events.Wake();
  if (_postThread.joinable()) {
    {
      std::lock_guard<std::mutex> ringLock(_ringMutex);
      // Set under the ring mutex because the post-processing thread tests its wait condition with
      // that mutex held. The change can't fall between its test and its sleep, so the notification
      // is not lost.
      _ringNotify.store(true);
    }
    _ringCondition.notify_all();
    _postThread.join();
  }
  if (_serviceThread.joinable()) _serviceThread.join();
  _serviceThreadId.store(0);
  _postThreadId.store(0);
  // Jobs left behind are dropped with the references they hold.
  _postRing.Clear();
}

// Holds the socket's mutex across the insertion, so a pass of the service thread that already
// finds the socket in the table waits in HandleSocketEvents until this call is done. The table and
// the caller then share ownership.
template <class Sock>
std::shared_ptr<Sock> NetManager::Serve(std::shared_ptr<Sock> socket, const wchar_t* createdLine) {
  TimedLockGuard guard(socket->GetMutex());
  Log(2, createdLine, _name.c_str(), socket->GetIdentity());
  AddSocketToService(socket);
  return socket;
}

std::shared_ptr<IUdpSock> NetManager::CreateUdpSock() {
  return Serve(UdpSock::Create(this), L"%ls: Create UDP socket (%08X)");
}

std::shared_ptr<ITcpSock> NetManager::CreateTcpSock() {
  return Serve(TcpSock::Create(this), L"%ls: Create TCP socket (%08X)");
}

std::shared_ptr<ITcpSock> NetManager::CreateTcpSecureSock() {
  return Serve(TcpSecureSock::Create(this), L"%ls: Create Secure TCP socket (%08X)");
}

std::shared_ptr<ITcpListenSock> NetManager::CreateTcpListenSock() {
  return Serve(TcpListenSock::Create(this), L"%ls: Create server socket (%08X)");
}

void NetManager::ReportPriority(const char* method) {
  if (const uint32_t code = os::StartPriorityError()) {
    // Dropped unhandled, so that its text reaches the debug log; the thread goes on.
    ErrInfo(method, __FILE__, __LINE__).SetSystemErrorCStr(code, os::kRealtimePriorityErrorText);
  }
}

void NetManager::Process() {
  _serviceThreadId.store(CurrentThreadId());
  LogNameLine(1, L" started; service thread ID=%u", _serviceThreadId.load());
  ReportPriority("Network::NetManager::Process");

  int64_t lastWaitEnd = static_cast<int64_t>(GetPerfCounter());
  size_t dispatched = 0;
  while (_running.load()) {
    const int32_t nearestTimer = _tlsTimers.ProcessTlsTimers();
    int64_t waitStart = 0;
    if (_statistics.IsEnabled()) {
      waitStart = static_cast<int64_t>(GetPerfCounter());
      _statistics.AddStatInterval(NetStats::Total, lastWaitEnd, waitStart);
      IoStat();
    }
    // The nearest timer limits the wait only when it lies between 1 and kMaxWaitMs; otherwise the
    // full kMaxWaitMs is used. If that limit were 1000, a timer due in 250 would wait 250 and one
    // due in 5000 would wait 1000 and be looked at again on the next turn.
    const uint32_t timeout =
        nearestTimer > 0 && nearestTimer <= static_cast<int32_t>(kMaxWaitMs) ? static_cast<uint32_t>(nearestTimer)
                                                                             : kMaxWaitMs;
    const platform::WaitOutcome outcome = _events.Wait(timeout);
    // Stop's wake ends the wait like any other, so the flag is tested again before sockets are
    // dispatched.
    if (!_running.load()) break;
    if (_statistics.IsEnabled()) {
      const int64_t waitEnd = static_cast<int64_t>(GetPerfCounter());
      _statistics.AddStatInterval(NetStats::Wait, waitStart, waitEnd);
      // The active figure is the size of the last snapshot, which counts the served sockets
      // whether or not they had an event.
      Log(3, L"%ls: Wait for socket events: active = %u sockets; just.wait = %llu mcs; prev.proc = %llu mcs",
          _name.c_str(), static_cast<unsigned>(dispatched),
          static_cast<unsigned long long>(PerfTicksToMicroseconds(waitEnd - waitStart)),
          static_cast<unsigned long long>(PerfTicksToMicroseconds(waitStart - lastWaitEnd)));
      lastWaitEnd = waitEnd;
    }
    // A failed wait does not end the loop: after the pause the sockets are still dispatched, so
    // events already recorded are not held up.
    if (outcome == platform::WaitOutcome::kFailed) {
      ErrInfo error = ERR_INFO("Network::NetManager::Process");
      error.SetSystemError(platform::GetLastError(), L"Wait for socket events failed");
      _waitErrors.SetState(error);
      SleepMs(kWaitFailureBackoffMs);
    } else if (!_waitErrors.IsOk()) {
      // Reached only after an earlier failure. An ErrInfo without an error set returns the state
      // to OK, so this branch is skipped on the following turns.
      ErrInfo recovered = ERR_INFO("Network::NetManager::Process");
      _waitErrors.SetState(recovered);
    }
    // A wake for the timers alone only needs the timer scan at the top of the loop.
    if (outcome != platform::WaitOutcome::kTimers) dispatched = DispatchAll();
  }
  // Runs on the service thread after its last pass, so no dispatch of this loop is in progress
  // while the sockets are closed.
  ClearAll();
  LogNameLine(1, L" main thread ended");
}

// Holds the table mutex only for the copy, so handlers can add or remove sockets during the pass.
// The shared pointers in the snapshot keep a socket alive until the pass ends even if it is
// removed meanwhile. Returns the number of sockets visited.
size_t NetManager::DispatchAll() {
  {
    TIMED_LOCK_GUARD_AT(guard, _servicedSocketsMutex, L"", "Network::NetManager::GetAllServicedSockets");
    _table.Snapshot(_snapshot);
  }
  for (const std::shared_ptr<BaseSock>& socket : _snapshot) HandleSocketEvents(*socket);
  const size_t count = _snapshot.size();
  // Emptied now and not at the next pass, since otherwise a removed socket would be kept alive
  // through the following wait.
  _snapshot.clear();
  return count;
}

// Reads a socket's recorded events under its lock, settles a pending connect first, then hands
// over the remaining events as one mask after releasing the lock. Returns false when the handle is
// not valid or the events can't be read, otherwise mostly what the socket's handler returns.
bool NetManager::HandleSocketEvents(BaseSock& socket) {
  uint32_t mask = 0;
  {
    TimedLockGuard guard(socket.GetMutex());
    if (!socket.IsHandleValid()) return false;
    platform::NetworkEvents recorded;
    // WSAEnumNetworkEvents clears the record it returns, so what is read here has to be acted on
    // in this call; the next pass will not see it again.
    if (!_events.EnumEvents(socket.GetSocket(), recorded)) {
      ErrInfo error = ERR_INFO("Network::NetManager::HandleSocketEvents");
      error.SetSystemError(platform::GetLastError(), L"WSAEnumNetworkEvents failed");
      socket.LockedNotifyOwnerError(std::move(error));
      return false;
    }
    if (recorded.events & platform::kEventConnect) {
      // A failed connect reaches the socket as CLOSE alone.
      if (recorded.connectError != 0) {
        // Other events recorded together with the failed connect are not dispatched.
        socket.HandleSocketEvents(kSockEventClose);
        return true;
      }
      // The connecting test keeps CONNECT from being delivered twice when the check requested
      // through MarkSocketAndWake has already completed the connection.
      if (socket.IsConnecting()) socket.HandleSocketEvents(kSockEventConnect);
      socket.SetConnectCheck(false);
    } else if (socket.GetConnectCheck()) {
      // No connect event was recorded, but MarkSocketAndWake asked for a check; clearing the flag
      // makes it happen once for each request.
      if (socket.IsConnecting()) socket.HandleSocketEvents(kSockEventConnect);
      socket.SetConnectCheck(false);
    }
    mask = ToDispatchedEvents(recorded.events);
  }
  // A turn the socket owes itself: what it left unread need not show as a new event.
  if (socket.TakeTurnOwed()) mask |= kSockEventRead;
  // IDLE has no counterpart among the recorded events. Adding it while output is queued gives the
  // socket a chance to send on every pass, even when the wake came from RequestWrite alone.
  if (socket.HasDataToSend()) mask |= kSockEventIdle;
  return socket.HandleSocketEvents(mask);
}

void NetManager::AddSocketToService(const std::shared_ptr<BaseSock>& socket) {
  if (!socket) {
    if (_debugLog) _debugLog->WriteAlways(FormatWString(L"%ls: Error: Attempt to add <null> socket to service", _name.c_str()));
    return;
  }
  // An index of -1 marks a socket that is not under service. Adding one twice would give it two
  // slots and two dispatches in each pass, so the second attempt is only logged.
  if (socket->GetServiceIndex() != -1) {
    if (_debugLog) {
      _debugLog->WriteAlways(FormatWString(L"%ls: Error: Socket %3d (%08X) alredy added to service as %zu",
                                           _name.c_str(), socket->GetHandle(), socket->GetIdentity(),
                                           static_cast<size_t>(socket->GetServiceIndex())));
    }
    return;
  }
  TIMED_LOCK_GUARD_AT(guard, _servicedSocketsMutex, L"", "Network::NetManager::AddSocketToService");
  if (_table.GrowIfNeeded()) {
    Log(2, L"%ls: Socket %d (%08X) : Socket collection expanded: size = %zu; free = %zu", _name.c_str(),
        socket->GetHandle(), socket->GetIdentity(), _table.Size(), _table.Free());
  }
  const size_t slot = _table.Insert(socket);
  Log(2, L"%ls: Socket %d (%08X) : Added to socket collection: index = #%zu; size = %zu; free = %zu", _name.c_str(),
      socket->GetHandle(), socket->GetIdentity(), slot, _table.Size(), _table.Free());
}

void NetManager::RemoveSocketFromService(BaseSock& socket) {
  std::shared_ptr<BaseSock> kept;  // dropped after the lock, so a last reference dies outside it
  {
    TIMED_LOCK_GUARD_AT(guard, _servicedSocketsMutex, L"", "Network::NetManager::RemoveSocketFromService");
    // Read before Remove so that the messages show the index the socket came with. An index of -1
    // passes through uint32_t and is logged as 4294967295.
    const size_t index = static_cast<uint32_t>(socket.GetServiceIndex());
    switch (_table.Remove(socket, kept)) {
      case SocketTable::RemoveOutcome::kRemoved:
        Log(2, L"%ls: Socket %d (%08X) : Removed from socket collection: index = #%zu; size = %zu", _name.c_str(),
            socket.GetHandle(), socket.GetIdentity(), index, _table.Size());
        if (_table.ShrinkIfNeeded()) {
          Log(2, L"%ls: Socket %d (%08X) : Socket collection shrinked: size = %zu; free = %zu", _name.c_str(),
              socket.GetHandle(), socket.GetIdentity(), _table.Size(), _table.Free());
        }
        break;
      case SocketTable::RemoveOutcome::kSlotHoldsOther:
        if (_debugLog) {
          _debugLog->WriteAlways(
              FormatWString(L"%ls: Error: Socket %3d (%08X) contains invalid indx = %zu (attempt to remove)",
                            _name.c_str(), socket.GetHandle(), socket.GetIdentity(), index));
        }
        break;
      case SocketTable::RemoveOutcome::kNotInTable:
        // An empty table is no error, so a removal that arrives after ClearAll has taken every
        // socket stays quiet.
        if (_debugLog && _table.Size() != 0) {
          _debugLog->WriteAlways(
              FormatWString(L"%ls: Error: Socket %3d (%08X) is not under service: indx = %zu (attempt to remove)",
                            _name.c_str(), socket.GetHandle(), socket.GetIdentity(), index));
        }
        break;
    }
  }
}

uint64_t NetManager::GetNumSockets() const {
  TIMED_LOCK_GUARD_AT(guard, _servicedSocketsMutex, L"", "Network::NetManager::GetNumSockets");
  return _table.Used();
}

// Selects the socket's events and, if needed, puts it back in the table, all under the socket's
// lock. The wake follows after the lock is released, so the service thread does not wake only to
// block on it.
bool NetManager::InstallSocketEventHandling(BaseSock& socket) {
  Log(2, L"%ls: Socket %d (%08X) : Install event handling (WSA)", _name.c_str(), socket.GetHandle(),
      socket.GetIdentity());
  bool installed = false;
  {
    TimedLockGuard guard(socket.GetMutex());
    if (socket.IsHandleValid()) {
      installed = _events.Select(socket.GetSocket(), ToSelectedEvents(socket.GetEventMask())) == 0;
      // A socket that a close took out of the table is served again once it is open again.
      if (installed && socket.GetServiceIndex() == -1) AddSocketToService(socket.GetSharedPtr());
    }
  }
  _events.Wake();
  return installed;
}

// Undoes the timer, the event selection and the table entry in turn. The socket's lock covers only
// the selection, where a mask of 0 cancels event recording, and a handle that is no longer valid
// skips just that step.
void NetManager::UninstallSocketEventHandling(BaseSock& socket) {
  ClearTlsTimeout(socket);
  {
    TimedLockGuard guard(socket.GetMutex());
    if (socket.IsHandleValid()) _events.Select(socket.GetSocket(), 0);
  }
  RemoveSocketFromService(socket);
  _events.Wake();
}

void NetManager::MarkSocketAndWake(BaseSock& socket) {
  {
    TimedLockGuard guard(socket.GetMutex());
    // Set under the socket's lock because HandleSocketEvents tests and clears the flag under it.
    // The wake brings on a pass without any network event.
    socket.SetConnectCheck(true);
  }
  _events.Wake();
}

void NetManager::OweTurn(BaseSock& socket) {
  // Marked before the wake; in the other order the pass could run first and the turn would have to
  // wait for a later one.
  socket.SetTurnOwed();
  _events.Wake();
}

// The socket needs no mark, because the wake starts a pass over every served socket and each is
// asked there whether it has data to send.
void NetManager::RequestWrite(BaseSock& socket) {
  (void)socket;
  _events.Wake();
}

void NetManager::NotifyWriteBlocked(BaseSock& socket) { (void)socket; }

void NetManager::AddStatInterval(NetStats statistic, int64_t start, int64_t end) {
  _statistics.AddStatInterval(statistic, start, end);
}

void NetManager::AddIoStat(IoStatCounter counter, uint64_t amount) { _statistics.AddIoStat(counter, amount); }

void NetManager::IoStat() {
  if (!_debugLog) return;
  // The report is built in a stack buffer, and the log is written after TakeReport has released
  // the statistics lock, so slow log output does not hold up threads that add figures.
  char buffer[LoopStatistics::kReportBytes];
  FixedText report(buffer, sizeof buffer);
  if (_statistics.TakeReport([this] { return GetNumSockets(); }, _debugLog->LineSeparator, report)) {
    _debugLog->WriteAlways(report.View());
  }
}

void NetManager::ClearAll() {
  LogNameLine(1, L" proceed to stop and cleanup");
  std::vector<std::shared_ptr<BaseSock>> sockets;
  {
    TIMED_LOCK_GUARD_AT(guard, _servicedSocketsMutex, L"", "Network::NetManager::ClearAll");
    _table.TakeAll(sockets);
  }
  // Closed outside the table mutex, so a Close that leads to RemoveSocketFromService can take that
  // mutex itself.
  for (const std::shared_ptr<BaseSock>& socket : sockets) socket->Close();
}

void NetManager::PostCallbackJob(std::shared_ptr<ICallbackJob> job) {
  if (!job) return;
  for (;;) {
    if (_postRing.TryPush(job)) {
      // Only the push that turns the flag on takes the mutex and notifies. Further pushes before
      // the post-processing thread resets the flag skip both, so a burst of 100 jobs may cost a
      // single notification.
      if (!_ringNotify.exchange(true)) {
        std::lock_guard<std::mutex> lock(_ringMutex);
        _ringCondition.notify_one();
      }
      return;
    }
    // Full: a datagram may be lost, a stream chunk may not while the loop runs.
    if (!_running.load() || job->Kind == kSocketKindUdp) return;
    // Room appears only when the post-processing thread pops a job, so a running job must not post
    // TCP jobs from that thread: with a full ring it would wait for itself.
    WaitMicroseconds(10);
  }
}

void NetManager::PostProcess() {
  _postThreadId.store(CurrentThreadId());
  LogNameLine(1, L" post processing thread started");
  ReportPriority("Network::NetManager::PostProcess");
  while (_running.load()) {
    {
      std::unique_lock<std::mutex> lock(_ringMutex);
      _ringCondition.wait(lock, [this] { return _ringNotify.load() || !_postRing.IsEmpty() || !_running.load(); });
      // Reset before the ring is drained, so a job pushed from here on sets the flag again and the
      // next wait returns at once.
      _ringNotify.store(false);
    }
    while (_running.load()) {
      std::shared_ptr<ICallbackJob> job = _postRing.Pop();
      // An empty pointer can only mean an empty ring, since PostCallbackJob refuses null jobs.
      if (!job) break;
      const int64_t start = static_cast<int64_t>(GetPerfCounter());
      job->Run();
      const int64_t end = static_cast<int64_t>(GetPerfCounter());
      if (job->Kind == kSocketKindTcp) {
        _statistics.AddStatInterval(NetStats::TcpRecvCallback, start, end);
      } else if (job->Kind == kSocketKindUdp) {
        _statistics.AddStatInterval(NetStats::UdpRecvCallback, start, end);
      }
    }
  }
  LogNameLine(1, L" post processing thread ended");
}

// The wake follows the stored timer because the wait in progress was sized from the older ones;
// its outcome leads to a new timer scan without a pass over the sockets. The log shows whole
// seconds, so 1500 ms appears as 1.
bool NetManager::SetTlsTimeout(BaseSock& socket, uint32_t timeoutMs) {
  if (!_tlsTimers.SetTlsTimeout(socket, timeoutMs)) return false;
  Log(2, L"%ls: Socket %d (%08X) : Set TLS timeout in %d sec", _name.c_str(), socket.GetHandle(), socket.GetIdentity(),
      static_cast<int>(timeoutMs / 1000));
  _events.WakeTimers();
  return true;
}

// Wakes the loop only if a timer was really cleared, so that the wait is sized anew from those
// that remain.
bool NetManager::ClearTlsTimeout(BaseSock& socket) {
  if (!_tlsTimers.ClearTlsTimeout(socket)) return false;
  Log(2, L"%ls: Socket %d (%08X) : Clear TLS timeout", _name.c_str(), socket.GetHandle(), socket.GetIdentity());
  _events.WakeTimers();
  return true;
}

}  // namespace Network
