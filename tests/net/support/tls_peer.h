#pragma once
// TLS peers for the TLS socket's tests, written on OpenSSL and blocking system calls directly: a
// loopback server that serves one connection at a time in a chosen way, and a client that does
// one exchange. They use the test certificate authority of the fake servers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "net/sock_addr.h"
#include "tls_context.h"

namespace net_test {

class TlsServerPeer {
 public:
  enum class Mode {
    Echo,                 // echoes every byte until the client ends
    Silent,               // takes the connection and never answers
    PlainText,            // answers the client's first bytes with plain text
    GreetInFinalFlight,   // TLS 1.2; its last handshake flight and "hello" leave in one send
    DataThenCloseNotify,  // after the handshake sends "last words" and close_notify, keeps TCP open
    AnonymousOnly,        // TLS 1.2 offering only anonymous suites (no certificate), at security level 0
  };

  // A server presenting the certificate (empty paths: plain TCP for Silent and PlainText).
  TlsServerPeer(Mode mode, const std::string& certificate, const std::string& key);
  ~TlsServerPeer();
  TlsServerPeer(const TlsServerPeer&) = delete;
  TlsServerPeer& operator=(const TlsServerPeer&) = delete;

  const Network::SockAddr& Address() const { return _address; }
  // Connections whose handshake completed.
  int Handshakes() const { return _handshakes.load(); }
  // Echo: how the last connection's client ended, waiting up to `timeout` for it:
  // "close_notify", "cut" (the stream ended without it), or "" when it has not ended.
  std::string WaitForEnding(std::chrono::milliseconds timeout) const;
  // Echo: every byte the connections received.
  std::string Received() const;

 private:
  void Run();
  void Serve(int fd);

  const Mode _mode;
  fake_servers::SslCtxPtr _context;
  int _listener = -1;
  Network::SockAddr _address;
  std::atomic<bool> _stop{false};
  std::atomic<int> _connection{-1};  // the connection being served, shut down on destruction
  std::atomic<int> _handshakes{0};
  mutable std::mutex _mutex;
  mutable std::condition_variable _ended;
  std::string _ending;    // under _mutex
  std::string _received;  // under _mutex
  std::thread _thread;
};

// Connects to `address` over TLS trusting `caFile`, sends `message` and reads `replyBytes` back
// (within 5 s). The reply, or "" when the handshake failed.
std::string TlsExchange(const Network::SockAddr& address, const std::string& caFile, const std::string& message,
                        size_t replyBytes);

// Connects to `address` offering only anonymous suites (TLS 1.2, security level 0): whether the
// handshake succeeded.
bool AnonymousHandshake(const Network::SockAddr& address);

}  // namespace net_test
