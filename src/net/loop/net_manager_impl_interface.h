#pragma once
// A socket service loop as its sockets see it: they put themselves into service, register their
// descriptors for events, wake the loop, count statistics, hand deferred callbacks to the
// post-processing thread and arm TLS handshake timers. Called by the sockets of this loop from
// any thread unless an operation says otherwise.

#include <cstdint>
#include <memory>
#include <string>

#include "net/loop/loop_statistics.h"
#include "net/loop/net_manager_interface.h"
#include "net/loop/tls_timer_manager.h"

namespace Network {

class BaseSock;
class ICallbackJob;
class INetManagerMulti;

class INetManagerImpl : public INetManager, public ITLSTimerManager {
 public:
  virtual const std::wstring& GetName() const = 0;

  // Puts the socket into the loop's table (the create operations, and a listening socket for each
  // accepted connection). A null socket, or one already in a table, is refused with a log line.
  virtual void AddSocketToService(const std::shared_ptr<BaseSock>& socket) = 0;
  // After the socket got its descriptor: registers it for the socket's event mask (which makes it
  // non-blocking), puts it back into the table when a close took it out, and wakes the loop. False
  // when the socket has no descriptor or the registration fails.
  virtual bool InstallSocketEventHandling(BaseSock& socket) = 0;
  // Clears the socket's TLS timer, unregisters its descriptor, takes it out of the table and wakes
  // the loop. Called by the socket's descriptor close.
  virtual void UninstallSocketEventHandling(BaseSock& socket) = 0;
  // Sets the socket's connect-check mark and wakes the loop: a connect that completed at once
  // still reaches the socket as CONNECT on the service thread in the next pass.
  virtual void MarkSocketAndWake(BaseSock& socket) = 0;
  // The socket stopped reading at its turn's bound with more to read (net/socket/fair_turns.h):
  // marks it and wakes the loop, whose next pass dispatches READ to it without waiting for the
  // peer, and whose wait does not block while a turn is owed.
  virtual void OweTurn(BaseSock& socket) = 0;
  // Queued output: wakes the loop, whose next pass dispatches IDLE to the socket.
  virtual void RequestWrite(BaseSock& socket) = 0;
  // A send would block; the loop needs nothing from it.
  virtual void NotifyWriteBlocked(BaseSock& socket) = 0;
  // The multi-loop manager that made this loop, or null.
  virtual void SetOwnerManager(INetManagerMulti* owner) = 0;
  virtual INetManagerMulti* GetOwnerManager() const = 0;
  virtual void Wake() = 0;
  // Statistics of the loop (no-ops with its statistics off).
  virtual void AddStatInterval(NetStats statistic, int64_t start, int64_t end) = 0;
  virtual void AddIoStat(IoStatCounter counter, uint64_t amount) = 0;
  // Queues a callback for the post-processing thread. Only the service thread posts. A full ring
  // drops UDP jobs and makes TCP jobs wait for room while the loop runs.
  virtual void PostCallbackJob(std::shared_ptr<ICallbackJob> job) = 0;
  // Receive callbacks go to the post-processing thread.
  virtual bool IsPostProcessOn() const = 0;
};

}  // namespace Network
