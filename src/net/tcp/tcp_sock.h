#pragma once
// The TCP stream socket of the system, the transport of the JSON control links and the base of
// the TLS socket. It connects outward without blocking, or wraps a connection a listening socket
// accepted; it queues output for the service thread to write (its owner bounds what it queues by
// the queue's packets and bytes: a peer that does not read must not grow it), reads what arrives
// a turn at a time (net/socket/fair_turns.h), and reports connection, data, errors and disconnection to one
// owner. A socket reports at most one disconnection. The steps the TLS socket replaces (what
// completes a connection, what becomes of received bytes, what happens before queued data is
// written, starting a secure session) are virtual.

#include <sys/uio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/statistics/repeat_limiter.h"
#include "net/loop/callback_job.h"
#include "net/packet_queue.h"
#include "net/socket/base_sock.h"
#include "net/tcp/tcp_sock_interface.h"

namespace Network {

class TcpSock : public ITcpSock, public BaseSock, public std::enable_shared_from_this<TcpSock> {
 public:
  // An outgoing socket; the loop's CreateTcpSock makes it and puts it into its table.
  static std::shared_ptr<TcpSock> Create(INetManagerImpl* loop);

  explicit TcpSock(INetManagerImpl* loop);
  // A connection a listening socket accepted: Connected, with the listener's parameters.
  TcpSock(INetManagerImpl* loop, platform::Socket accepted, const TcpSockParams& params);
  ~TcpSock() override;

  INetManager* GetNetManager() const override;
  ErrInfo Open(const TcpSockParams& params) override;
  void Close() override;
  ErrInfo Send(SharedPacketPtr packet) override;
  ErrInfo Send(const SharedPacketPtr* packets, size_t count) override;
  // The queue takes every packet: the same as Send.
  ErrInfo SendOrDrop(const SharedPacketPtr* packets, size_t count) override { return TcpSock::Send(packets, count); }
  ErrInfo Send(const void* data, size_t size) override;
  TcpSockParams GetParams() const override;
  TcpSockState GetState() const override;
  void LogText(const std::wstring& text) const override { BaseSock::LogText(text); }
  size_t GetSendQueueLength() const override { return _sendQueue.Size(); }
  size_t GetSendQueueBytes() const override { return _sendQueue.Bytes(); }
  bool IsOpen() const override { return IsHandleValid(); }

  std::shared_ptr<BaseSock> GetSharedPtr() override { return shared_from_this(); }
  int32_t GetKind() const override { return kSocketKindTcp; }
  uint32_t GetEventMask() const override;
  bool HandleSocketEvents(uint32_t events) override;
  bool HasDataToSend() const override { return _sendQueue.Size() != 0; }
  bool IsConnecting() const override { return _state.load() == TcpSockState::Connecting; }
  uint32_t GetLoadWeight() const override { return _params.LoadWeight; }
  void NotifyOwnerError(ErrInfo error) override;
  void NotifyOwnerClose(ErrInfo error) override;

  // The steps the TLS socket replaces.
  // The connection is up: tells the owner.
  [[nodiscard]] virtual ErrInfo OnTcpConnectCompleted();
  // One received chunk: to the owner (directly, or copied into a job for the post-processing
  // thread). The bytes are valid during the call only.
  [[nodiscard]] virtual ErrInfo ProcessInboundData(const uint8_t* data, size_t size);
  // Before queued output is written (service thread, under the socket's lock): nothing here.
  [[nodiscard]] virtual ErrInfo PreprocessOutboundData();
  // A listening socket starts the session of a connection it accepted: nothing to start here.
  virtual bool StartSecureSession();
  virtual bool OnConnectEvent();
  virtual bool OnReadEvent();
  virtual bool OnWriteEvent();
  virtual bool OnCloseEvent();

  // Gives an accepted connection its owner (the listening socket does, once its owner said who).
  void SetOwner(std::weak_ptr<ITcpSockManager> owner);
  // The limiter of the receive-error line, shared by the connections of one listening socket
  // (given before the loop serves the socket): each socket ends at its first error, but peers
  // can connect and reset as fast as they like. A socket of its own has its own.
  void ShareReceiveErrorsLine(std::shared_ptr<RepeatLimiter> line);
  // What completes the acceptance of a TLS connection once its handshake is done (the listening
  // socket leaves it; the TLS socket runs it). Returns false when the connection was refused.
  void SetAcceptCompletion(std::function<bool()> completion);

  // One received chunk, copied, on its way to the owner on the loop's post-processing thread. A
  // full job ring makes it wait.
  class CallbackJob final : public ICallbackJob {
   public:
    CallbackJob(std::weak_ptr<ITcpSockManager> owner, std::weak_ptr<TcpSock> socket, SharedPacketPtr packet);
    void Run() override;

   private:
    std::weak_ptr<ITcpSockManager> _owner;
    std::weak_ptr<TcpSock> _socket;
    SharedPacketPtr _packet;
  };

 protected:
  // Sends what the queue holds as far as the socket takes it now, without waiting and without
  // reporting a failure: true when the queue is empty afterwards. For an orderly close, under
  // the socket's lock.
  bool SendQueuedNow();
  // Bytes the service thread made for the peer (under the socket's lock): written into the socket
  // at once when nothing waits in the queue before them, and what the socket does not take now
  // queued behind. Fails as Send does when the socket may not send.
  [[nodiscard]] ErrInfo SendNowOrQueue(const uint8_t* data, size_t size);
  // The parameters, read in place by the socket's own code on the service thread (a copy made
  // for each chunk would allocate).
  const TcpSockParams& Params() const noexcept { return _params; }
  // The acceptance completion, taken (the socket keeps none afterwards).
  std::function<bool()> TakeAcceptCompletion();
  void SetState(TcpSockState state) { _state.store(state); }
  // The state as set, whether or not the socket is open.
  TcpSockState GetStateField() const { return _state.load(); }
  // The level-0 line of a send refused because the socket is not open or not connected yet,
  // about once a second with the count of those left out: an owner goes on sending (every
  // message, every audio packet over the link) while a connect hangs or after the peer is gone.
  // Built in fixed storage, as the sender is an audio thread.
  template <typename... Args>
  void LogRefusedSend(const wchar_t* format, Args... args) const {
    static_assert(((std::is_arithmetic_v<Args> || std::is_pointer_v<Args> || std::is_enum_v<Args>) && ...),
                  "LogRefusedSend takes scalars and pointers; pass wide strings with .c_str()");
    if (!LogsAt(0)) return;
    uint64_t leftOut = 0;
    if (!_refusedSends.Admit(leftOut)) return;
    char buffer[kLogLineBytes];
    FixedText line(buffer, sizeof buffer);
    line.AppendFormat(format, args...);
    _refusedSends.Write(GetDebugLog(), 0, line, leftOut);
  }

 private:
  enum class SendStep { Sent, Empty, Blocked, Failed };
  // Turns off the coalescing of small writes (Nagle's algorithm) on the socket.
  void SendEachWriteAtOnce();
  // One send() of the bytes, counted in the loop's statistics; the error code when it fails.
  ssize_t WriteSocket(const uint8_t* data, size_t size, uint32_t& code);
  // The same for several buffers written as one (one gathered send).
  ssize_t WriteSocket(const iovec* parts, size_t count, uint32_t& code);
  // The loop's statistics of one send that started at `start`; the error code when it failed.
  void CountSend(int64_t start, ssize_t sent, uint32_t& code);
  // The level-4 line of one packet's (or buffer's) bytes the system took.
  void LogSent(size_t bytes);
  // One gathered send of the packets at the front of the queue, from where the last send
  // stopped: those taken whole leave the queue, the rest of one taken in part stays at the front.
  // The error code on Blocked and Failed.
  SendStep SendQueueFront(uint32_t& code);
  // Sends until the queue is empty or the socket takes no more: Empty, Blocked or Failed.
  SendStep SendQueue(uint32_t& code);
  // Reads one turn: until the socket is dry or the turn's bound is reached, when the socket owes
  // itself the next turn. A peer's end or a read error is reported to the owner and closes the
  // socket; once the peer's close has come, the end of the reading reports that close.
  bool ReadTurn();
  // Checks that the socket may send; the error, marked handled, when it may not.
  bool CanSend(ErrInfo& result, TcpSockState state) const;

  TcpSockParams _params;
  // What each receive reads into, kept from one to the next (service thread).
  std::vector<uint8_t> _receiveBuffer;
  // The packets one send gathers at most: a binary frame is two (its header and its payload), and
  // a backlog of frames goes out many at a time.
  static constexpr size_t kSendBatch = 32;
  PacketQueue _sendQueue;
  size_t _sentOffset = 0;  // bytes of the front packet already sent (service thread)
  bool _writeReady = true;
  bool _readReady = true;
  // The peer's close came with data still unread: delivered turn by turn, then the close.
  bool _closePending = false;
  std::atomic<TcpSockState> _state{TcpSockState::Disconnected};
  std::function<bool()> _acceptCompletion;
  mutable RepeatLimiter _refusedSends;
  std::shared_ptr<RepeatLimiter> _receiveErrorsLine = std::make_shared<RepeatLimiter>();
};

}  // namespace Network
