/*
 * Plays the far end of TLS connections for tests. The server peer listens on loopback and serves
 * one connection at a time on its own thread, with the mode deciding whether it stays silent,
 * answers in plain text, or completes a handshake and then greets, closes or echoes. The client
 * functions run one blocking connection on a short-lived thread and join it before returning. The
 * server's thread and the test share the received bytes and the ending under a mutex.
 */
#include "support/tls_peer.h"

#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace net_test {
namespace {

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

void SetTimeouts(int fd, int seconds) {
  // Bounds each blocking receive and send, so an idle other end cannot hold the peer's thread
  // forever.
  timeval timeout{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

// Waits until the client ends the connection (or 10 s pass).
void DrainUntilEnd(int fd) {
  // The limit is the receive timeout set on `fd`, so it measures silence and starts again after
  // every chunk. Reading to the end also matters because closing a TCP socket with unread input
  // can reset the connection and cost the client data it has not read yet.
  char buffer[4096];
  while (recv(fd, buffer, sizeof(buffer), 0) > 0) {
  }
}

// Sends everything the session wrote in one send call.
bool FlushInOneSend(int fd, BIO* output) {
  std::string bytes;
  char buffer[4096];
  int read = 0;
  while ((read = BIO_read(output, buffer, sizeof(buffer))) > 0) bytes.append(buffer, static_cast<size_t>(read));
  // Nothing to send counts as success; a partial send counts as failure, since the rest would need
  // a second call.
  return bytes.empty() || send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// OpenSSL writes to its socket without MSG_NOSIGNAL: a peer thread keeps a signal for a vanished
// other end pending instead of ending the test. Only the peers' own threads do this, so the
// sockets under test still have to avoid the signal themselves.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A TLS 1.2 context at security level 0 whose only suites are the anonymous ones.
fake_servers::SslCtxPtr AnonymousContext(bool server) {
  fake_servers::SslCtxPtr context =
      server ? fake_servers::MakeServerContext({}, {}) : fake_servers::MakeClientContext({});
  // OpenSSL refuses anonymous suites at any higher security level.
  SSL_CTX_set_security_level(context.get(), 0);
  // TLS 1.3 has no anonymous suites and its suites are not governed by the cipher list, so it has
  // to be ruled out here.
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  if (SSL_CTX_set_cipher_list(context.get(), "aNULL:@SECLEVEL=0") != 1) {
    throw std::runtime_error("TLS test peer: no anonymous suites");
  }
  return context;
}

}  // namespace

// Without a certificate the context stays null, except in AnonymousOnly. That is enough for Silent
// and PlainText, which return before a session is made; the other modes need the certificate and
// key.
TlsServerPeer::TlsServerPeer(Mode mode, const std::string& certificate, const std::string& key) : _mode(mode) {
  if (mode == Mode::AnonymousOnly) {
    _context = AnonymousContext(true);
  } else if (!certificate.empty()) {
    _context = fake_servers::MakeServerContext(certificate, key);
  }
  _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(_listener, 64) != 0 ||
      getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("TLS test peer: cannot listen");
  }
  _address = Network::SockAddr(address);
  // Started last, when the socket is listening and the address is known, so a client may connect
  // as soon as the constructor returns.
  _thread = std::thread([this] { Run(); });
}

TlsServerPeer::~TlsServerPeer() {
  // The flag comes first, so that the thread, once the shutdowns wake it from accept or a read,
  // sees it and leaves the loop. The listener is closed only after the join, as the thread uses it
  // until then.
  _stop = true;
  shutdown(_listener, SHUT_RDWR);
  if (const int fd = _connection.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
  _thread.join();
  close(_listener);
}

void TlsServerPeer::Run() {
  BlockSigpipe();
  while (!_stop) {
    const int fd = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    SetTimeouts(fd, 10);
    // Published before `_stop` is checked: if the destructor looked too early to find this
    // descriptor, the flag was already set and the connection is not served.
    _connection = fd;
    if (!_stop) Serve(fd);
    _connection = -1;
    close(fd);
  }
}

void TlsServerPeer::Serve(int fd) {
  if (_mode == Mode::Silent) {
    DrainUntilEnd(fd);
    return;
  }
  if (_mode == Mode::PlainText) {
    char buffer[4096];
    // Waits for the client's first bytes, so the plain text arrives as the answer to its hello.
    if (recv(fd, buffer, sizeof(buffer), 0) > 0) {
      const std::string text = "HTTP/1.0 400 Bad Request\r\n\r\nthis is not TLS\r\n";
      send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    DrainUntilEnd(fd);
    return;
  }
  SslPtr ssl(SSL_new(_context.get()));
  if (_mode == Mode::GreetInFinalFlight) {
    // In a full TLS 1.2 handshake the server sends the last flight, so application data can follow
    // it directly. In TLS 1.3 the client finishes last.
    SSL_set_max_proto_version(ssl.get(), TLS1_2_VERSION);
    BIO* input = BIO_new(BIO_s_mem());
    BIO* output = BIO_new(BIO_s_mem());
    // The session takes ownership of both memory BIOs, and SSL_free releases them. The handshake
    // then touches no socket, which leaves this code to decide how the bytes are grouped into
    // sends.
    SSL_set_bio(ssl.get(), input, output);
    SSL_set_accept_state(ssl.get());
    char buffer[16384];
    for (;;) {
      const ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
      if (received <= 0) return;
      BIO_write(input, buffer, static_cast<int>(received));
      const int accepted = SSL_accept(ssl.get());
      if (accepted == 1) {
        ++_handshakes;
        SSL_write(ssl.get(), "hello", 5);
      }
      // On the accepting round the output holds the end of the handshake and the "hello" record,
      // and both leave in one send. Earlier rounds send their flight and go back for more input.
      if (!FlushInOneSend(fd, output) || accepted == 1) break;
      // Wanting more input is the normal state of an unfinished handshake; any other result ends
      // the connection.
      if (SSL_get_error(ssl.get(), accepted) != SSL_ERROR_WANT_READ) return;
    }
    DrainUntilEnd(fd);
    return;
  }
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) != 1) return;
  ++_handshakes;
  if (_mode == Mode::DataThenCloseNotify) {
    SSL_write(ssl.get(), "last words", 10);
    // One call sends close_notify right behind the data and does not wait for the client's own.
    SSL_shutdown(ssl.get());
    DrainUntilEnd(fd);
    return;
  }
  char buffer[16384];
  int received = 0;
  while ((received = SSL_read(ssl.get(), buffer, sizeof(buffer))) > 0) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _received.append(buffer, static_cast<size_t>(received));
    }
    // The client may be gone already; what it sent is what counts.
    (void)SSL_write(ssl.get(), buffer, received);
  }
  // Only a close_notify from the client gives SSL_ERROR_ZERO_RETURN. A bare end of the connection,
  // a reset or a receive timeout is reported as "cut".
  const bool closeNotify = SSL_get_error(ssl.get(), received) == SSL_ERROR_ZERO_RETURN;
  std::lock_guard<std::mutex> lock(_mutex);
  // Reached only after the echo loop; the other modes and failed handshakes return earlier and
  // leave the ending as it was.
  _ending = closeNotify ? "close_notify" : "cut";
  _ended.notify_all();
}

std::string TlsServerPeer::WaitForEnding(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  // The wait's result is not needed: on a timeout the ending is still empty, and that is what the
  // caller gets.
  _ended.wait_for(lock, timeout, [this] { return !_ending.empty(); });
  return _ending;
}

std::string TlsServerPeer::Received() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _received;
}

std::string ExchangeOnThisThread(const Network::SockAddr& address, const std::string& caFile,
                                 const std::string& message, size_t replyBytes);

bool AnonymousHandshake(const Network::SockAddr& address) {
  bool done = false;
  // A thread of its own keeps the blocked SIGPIPE out of the caller's signal mask. The join makes
  // it safe to read `done`, which stays false if the connect or the handshake fails.
  std::thread client([&] {
    BlockSigpipe();
    fake_servers::SslCtxPtr context = AnonymousContext(false);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SetTimeouts(fd, 5);
    const sockaddr_in peer = address.GetSockAddrIn();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0) {
      SslPtr ssl(SSL_new(context.get()));
      SSL_set_fd(ssl.get(), fd);
      done = SSL_connect(ssl.get()) == 1;
    }
    close(fd);
  });
  client.join();
  return done;
}

std::string TlsExchange(const Network::SockAddr& address, const std::string& caFile, const std::string& message,
                        size_t replyBytes) {
  std::string reply;
  std::thread client([&] {
    BlockSigpipe();
    reply = ExchangeOnThisThread(address, caFile, message, replyBytes);
  });
  client.join();
  return reply;
}

std::string ExchangeOnThisThread(const Network::SockAddr& address, const std::string& caFile,
                                 const std::string& message, size_t replyBytes) {
  fake_servers::SslCtxPtr context = fake_servers::MakeClientContext(caFile);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  SetTimeouts(fd, 5);
  const sockaddr_in peer = address.GetSockAddrIn();
  std::string reply;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0) {
    SslPtr ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_connect(ssl.get()) == 1 &&
        SSL_write(ssl.get(), message.data(), static_cast<int>(message.size())) == static_cast<int>(message.size())) {
      char buffer[4096];
      // `replyBytes` is a minimum, not a cut-off: with 5 asked for and 7 arriving in one read, all
      // 7 are returned. A close, error or timeout ends the loop with a shorter reply, and a failed
      // handshake gives an empty one.
      while (reply.size() < replyBytes) {
        const int received = SSL_read(ssl.get(), buffer, sizeof(buffer));
        if (received <= 0) break;
        reply.append(buffer, static_cast<size_t>(received));
      }
      SSL_shutdown(ssl.get());
    }
  }
  close(fd);
  return reply;
}

}  // namespace net_test
