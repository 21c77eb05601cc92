#pragma once
// The TCP socket with TLS on top, the transport of every secure control link. Socket I/O, the send
// queue, event handling and owner callbacks are the TCP socket's; a TLS session on two memory
// buffers sits between the owner and the wire: received bytes go into the session, what the
// session writes for the peer goes into the TCP socket (through its queue when the socket does not
// take it at once), and the owner's plaintext waits in a bounded ring until the service thread
// encrypts it. An outgoing socket is a TLS client; an accepted one is a TLS server. Until the
// handshake ends the socket reports itself Connecting; a handshake not done 3000 ms after it
// started closes the socket without telling the owner.
//
// A failed handshake or a broken session reports OnClose, then OnError with the reason, and
// closes the socket; a peer's close_notify delivers the data before it, then OnClose. Closing an
// established session sends what the owner queued and then close_notify before the TCP
// shutdown, as far as the socket takes them at once: a peer that does not read is not waited
// for, and gets no close_notify behind data that did not leave.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/tcp/tcp_sock.h"
#include "net/tls/openssl_session.h"
#include "net/tls/packet_ring.h"

namespace Network {

class TcpSecureSock final : public TcpSock {
 public:
  // A TLS client socket; the loop's CreateTcpSecureSock makes it and puts it into its table.
  static std::shared_ptr<TcpSecureSock> Create(INetManagerImpl* loop);

  explicit TcpSecureSock(INetManagerImpl* loop);
  // A connection a listening socket accepted: the TLS server side.
  TcpSecureSock(INetManagerImpl* loop, platform::Socket accepted, const TcpSockParams& params);
  ~TcpSecureSock() override;

  void Close() override;
  // Plaintext for the peer, into the ring. While the ring is full the caller sleeps until the
  // service thread makes room or the socket closes (the service thread itself is refused).
  ErrInfo Send(SharedPacketPtr packet) override;
  ErrInfo Send(const SharedPacketPtr* packets, size_t count) override;
  // A full ring waits for no one here: the packets are dropped, counted and refused.
  ErrInfo SendOrDrop(const SharedPacketPtr* packets, size_t count) override;
  ErrInfo Send(const void* data, size_t size) override;
  TcpSockState GetState() const override;
  // The TCP send queue plus the plaintext ring.
  size_t GetSendQueueLength() const override;
  // The TCP send queue's bytes (encrypted) plus the plaintext ring's.
  size_t GetSendQueueBytes() const override;
  // Packets dropped because the plaintext ring was full.
  uint64_t GetRingDrops() const noexcept { return _ringDrops.load(std::memory_order_relaxed); }

  int32_t GetKind() const override { return kSocketKindTls; }
  bool HasDataToSend() const override;
  void OnTlsTimeout() override;

  ErrInfo OnTcpConnectCompleted() override;
  // Received bytes: into the session, then the handshake or decryption.
  ErrInfo ProcessInboundData(const uint8_t* data, size_t size) override;
  ErrInfo PreprocessOutboundData() override;
  bool StartSecureSession() override;

  bool HasPlaintextPending() const { return _ring.Size() != 0; }
  // Starts the handshake with `peer` (the remote address text) as the session's peer.
  bool HandshakeStart(const std::wstring& peer);
  void ResetSession() { _session.Reset(); }
  // Certificate problems the session saw (the verification callback's bits).
  uint32_t GetVerifyErrorBits() const { return _session.GetVerifyErrorBits(); }

 private:
  enum class HandshakeStep { Done = 0, Pending = 1, Failed = 2 };

  HandshakeStep DoHandshake();
  bool OnHandshakeCompleted();
  // Fails the session: OnClose, then OnError with `text` and the reason, then closes.
  void FailSession(const std::wstring& text, const std::wstring& reason);
  // Writes what the session wrote for the peer into the TCP socket, queuing what it does not take
  // now; false when a send fails.
  bool FlushSessionOutput();
  // Encrypts the owner's plaintext of the ring for the peer; the failure text, or null. Packets are
  // gathered into records of up to the largest a record holds: a frame's header and its payload
  // (or a burst of packets) then cost one record and one pass through the library, not one each.
  const wchar_t* EncryptRing();
  // Encrypts all of `data`; the failure text, or null.
  const wchar_t* EncryptAll(const uint8_t* data, size_t size);
  // The orderly end of an established session (Close, under the socket's lock).
  void SendCloseNotify();
  // Encrypts from `data`; false on failure, `accepted` the bytes taken.
  bool WritePlaintext(const uint8_t* data, size_t size, size_t& accepted);
  // Hands what was decrypted to the owner as one chunk while the socket stays open.
  void DeliverDecrypted();
  // The refusal of a send while the socket is not open or the handshake is not done; success
  // when the socket may send.
  ErrInfo CheckCanSend() const;
  // Send and SendOrDrop: waits for room in the ring, or drops.
  ErrInfo Enqueue(const SharedPacketPtr* packets, size_t count, bool waitForRoom);
  bool IsEstablished() const { return _session.GetState() == TlsSessionState::Established; }

  // The buffers are the service thread's, kept from one use to the next so that the steady
  // state allocates none: the plaintext decrypted and not yet handed to the owner (its first
  // `_decryptedSize` bytes, room for two reads), the owner's packets gathered into one record,
  // and a piece of the session's output on its way to the socket.
  std::vector<uint8_t> _decrypted;
  size_t _decryptedSize = 0;
  std::vector<uint8_t> _gathered;
  std::vector<uint8_t> _outputPiece;
  PacketRing _ring;
  std::atomic<uint64_t> _ringDrops{0};
  OpenSSLSessionImpl _session;
};

}  // namespace Network
