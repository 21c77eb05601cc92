#pragma once
// The system's UDP endpoint on a socket service loop. Synchronous mode sends on the caller's
// thread under the socket's lock; asynchronous mode queues into a bounded ring that the loop's
// service thread drains. Reception runs on the service thread (or, with post-processing, as a job
// on the loop's post-processing thread) and reads the waiting datagrams, a bounded number on one
// event, so that a flood at one socket leaves its loop's other sockets their turn. A receive that
// fails on a peer's account (a datagram longer than the buffer, a peer's error report) drops that
// one and reads on; each line that a peer's datagrams cause comes about once a second per sending
// host with that host's count left out, so that a flood spends neither the process's line budget
// nor the log.
//
// Threads: owners open, close, set the destination and send; all asynchronous sends of one socket
// come from one thread at a time (the ring's only producer). Receiver callbacks run under the
// socket's mutex, so that a close waits for a running one; an owner's call waiting for the mutex
// has it before the next datagram is read (udp_owner_lock.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/statistics/error_state.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/statistics/sender_repeat_limiter.h"
#include "net/loop/callback_job.h"
#include "net/socket/base_sock.h"
#include "net/udp/udp_owner_lock.h"
#include "net/udp/udp_sock_interface.h"

namespace Network {

class PacketPool;

class UdpSock final : public IUdpSock, public BaseSock, public std::enable_shared_from_this<UdpSock> {
 public:
  // Made by the loop's CreateUdpSock, which also puts it into the loop's table.
  static std::shared_ptr<UdpSock> Create(INetManagerImpl* loop);
  // A new socket of `loop`, through its CreateUdpSock.
  static std::shared_ptr<IUdpSock> CreateOn(INetManager& loop);

  explicit UdpSock(INetManagerImpl* loop);
  ~UdpSock() override;

  INetManager* GetNetManager() const override;
  // On an open socket, closes it first.
  ErrInfo Open(const UdpSockOpenParams& params) override;
  void Close() override;
  ErrInfo SetSendAddr(const SockAddr& address) override;
  ErrInfo Send(PacketPtr packet, const SockAddr& destination) override;
  ErrInfo Send(SharedPacketPtr packet, const SockAddr& destination) override;
  ErrInfo Send(const void* data, size_t length, const SockAddr& destination) override;
  const UdpSockOpenParams& GetOpenParams() const override { return _params; }
  IUdpSock* GetActiveSock() override { return this; }
  // Sends failed since the last that succeeded, as the send error state counts them.
  uint32_t GetSendErrorCount() const { return _sendErrors.GetErrorCount(); }
  uint64_t GetDroppedReceives() const override { return _droppedReceives.load(std::memory_order_relaxed); }

  std::shared_ptr<BaseSock> GetSharedPtr() override { return shared_from_this(); }
  int32_t GetKind() const override { return kSocketKindUdp; }
  uint32_t GetEventMask() const override;
  bool HandleSocketEvents(uint32_t events) override;
  bool HasDataToSend() const override;
  uint32_t GetLoadWeight() const override { return _params.LoadWeight; }
  void NotifyOwnerError(ErrInfo error) override;
  void NotifyOwnerClose(ErrInfo error) override;

  // One received datagram on its way to the receiver on the loop's post-processing thread.
  // A full job ring drops it.
  class CallbackJob final : public ICallbackJob {
   public:
    CallbackJob(std::weak_ptr<IUdpReceiver> receiver, std::weak_ptr<UdpSock> socket, PacketPtr packet,
                const SockAddr& sender);
    void Run() override;

   private:
    std::weak_ptr<IUdpReceiver> _receiver;
    std::weak_ptr<UdpSock> _socket;
    PacketPtr _packet;
    SockAddr _sender;
  };

 private:
  // One datagram waiting to be sent asynchronously: an owned or a shared packet.
  struct SendItem {
    PacketPtr packet;
    SharedPacketPtr shared;
    SockAddr destination;
  };

  ErrInfo SendSync(const void* data, size_t length, const SockAddr& destination);
  ErrInfo SendAsync(SendItem item);
  // A failed send: counted by the send error state, which has the error (the reason with the
  // system's code and the socket's context) made only when it reports it.
  ErrInfo& SendFailed(ErrInfo& result, uint32_t code, const ErrData& reason, const SockAddr& destination);
  // The base socket's event line, limited.
  void LogEvents(uint32_t events);
  // Sends queued datagrams while the system takes them (service thread, under the lock).
  void OnWriteEvent();
  // Reads the waiting datagrams, a bounded number, handing the lock over to the owner's calls that
  // wait for it (service thread).
  void ReadDatagrams();
  // Reads under the lock until the system has none left, the count is reached or an owner's call
  // waits for the lock; true in the last case. Counts the datagrams read in `reads`.
  bool ReadUntilOwnerWaits(uint32_t& reads);
  // A receive that failed on a peer's account (see IsPeerCausedReceiveFailure): counted, and a
  // line about once a second with the count of those left out.
  void DropFailedReceive(uint32_t code, const SockAddr& sender);
  // Any other receive failure: to the owner, about once a second with the count left out.
  void ReportReceiveFailure(uint32_t code);
  void ClearPending();
  std::wstring AddressOrEmpty(const SockAddr& address) const;

  UdpSockOpenParams _params;
  // The buffers datagrams are read into; they come back when the receiver lets them go.
  std::shared_ptr<PacketPool> _receivePackets;
  std::atomic<bool> _sync{true};
  SendItem _pending;
  std::atomic<bool> _pendingHeld{false};
  std::vector<SendItem> _ring;
  std::atomic<uint64_t> _ringRead{0};
  std::atomic<uint64_t> _ringWrite{0};
  bool _writable = true;
  ErrorState _sendErrors;
  std::atomic<uint64_t> _droppedReceives{0};
  SenderRepeatLimiter _droppedReceiveLines;
  // The trace lines of the loop's logging that come once an event or a datagram.
  RepeatLimiter _eventLines;
  SenderRepeatLimiter _incomingLines;
  RepeatLimiter _receiveFailureReports;
  UdpOwnerTurns _ownerTurns;
};

}  // namespace Network
