/*
 * Drives one non-blocking IPv4 socket, plain or wrapped in OpenSSL, behind calls that wait up to a
 * deadline. Connect opens it and, if asked, completes the TLS handshake; Send and Read then use
 * the same descriptor, with Wait polling it whenever a call cannot proceed. Read feeds what
 * arrives to the frame decoder, which queues completed frames in _frames, and ReadMessage filters
 * what Read returns. Connect starts with Close, so one object can connect repeatedly.
 */
#include "link_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fake_servers {

LinkClient::~LinkClient() { Close(); }

void LinkClient::Close() {
  // The descriptor is closed separately below, because SSL_set_fd does not give the SSL object
  // ownership of it.
  if (_ssl) {
    SSL_free(_ssl);
    _ssl = nullptr;
  }
  if (_fd >= 0) {
    close(_fd);
    _fd = -1;
  }
  _frames.clear();
  // A fresh decoder drops a half-received frame, which would otherwise run into the next
  // connection's bytes.
  _decoder = LinkFrameDecoder();
  _peerClosed = false;
}

// The deadline is absolute, so a poll interrupted by a signal resumes with only the time left.
// True also covers error and hang-up conditions; callers learn the outcome from their next socket
// call.
bool LinkClient::Wait(short events, std::chrono::steady_clock::time_point deadline) const {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left < 0) return false;
    pollfd fd{_fd, events, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool LinkClient::Connect(const std::string& address, uint16_t port, bool tls, const std::filesystem::path& caFile,
                         std::string& error, std::chrono::milliseconds timeout) {
  Close();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1) {
    error = "not an IPv4 address: " + address;
    return false;
  }
  _fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (_fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  if (connect(_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
    error = std::string("connect: ") + std::strerror(errno);
    Close();
    return false;
  }
  // A non-blocking connect turns writable on failure as well as on success; SO_ERROR below tells
  // which.
  if (!Wait(POLLOUT, deadline)) {
    error = "connect: timed out";
    Close();
    return false;
  }
  int soError = 0;
  socklen_t size = sizeof soError;
  getsockopt(_fd, SOL_SOCKET, SO_ERROR, &soError, &size);
  if (soError != 0) {
    error = std::string("connect: ") + std::strerror(soError);
    Close();
    return false;
  }
  if (!tls) return true;
  try {
    _ctx = MakeClientContext(caFile);
  } catch (const std::exception& failure) {
    error = failure.what();
    Close();
    return false;
  }
  _ssl = SSL_new(_ctx.get());
  SSL_set_fd(_ssl, _fd);
  SSL_set_connect_state(_ssl);
  // The handshake does the checking, so the expected IP address has to be set before it starts.
  if (!caFile.empty()) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(_ssl), address.c_str());
  for (;;) {
    // SSL_get_error also consults the thread's error queue, where an entry left by an earlier call
    // could be taken for this one's failure.
    ERR_clear_error();
    const int result = SSL_do_handshake(_ssl);
    if (result == 1) return true;
    const int code = SSL_get_error(_ssl, result);
    if ((code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) &&
        Wait(code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
      continue;
    }
    const long verify = SSL_get_verify_result(_ssl);
    error = verify != X509_V_OK ? std::string("certificate: ") + X509_verify_cert_error_string(verify)
                                : "TLS handshake: " + TakeSslError(code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE
                                                                       ? "timed out" : "peer closed");
    Close();
    return false;
  }
}

// One five-second deadline covers the whole buffer, however many partial writes it takes. False
// can come after some bytes went out, leaving the peer in mid-frame.
bool LinkClient::Send(const Bytes& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t offset = 0;
  while (offset < bytes.size()) {
    if (_fd < 0) return false;
    ssize_t sent;
    if (_ssl) {
      ERR_clear_error();
      const int result = SSL_write(_ssl, bytes.data() + offset, static_cast<int>(bytes.size() - offset));
      if (result <= 0) {
        const int code = SSL_get_error(_ssl, result);
        // A TLS write may need to read first, so the wait follows what OpenSSL asks for. The
        // offset is unchanged, so the retry passes the same pointer and length, as SSL_write
        // expects.
        if ((code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_WANT_READ) &&
            Wait(code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
          continue;
        }
        return false;
      }
      sent = result;
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE.
      sent = send(_fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
      if (sent < 0) {
        if ((errno == EAGAIN || errno == EINTR) && Wait(POLLOUT, deadline)) continue;
        return false;
      }
    }
    offset += static_cast<size_t>(sent);
  }
  return true;
}

std::optional<DecodedFrame> LinkClient::Read(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  uint8_t buffer[65536];
  // Queued frames go out before the closed flag is looked at, so those received ahead of the end
  // of the stream are still delivered.
  while (_frames.empty()) {
    if (_fd < 0 || _peerClosed) return std::nullopt;
    ssize_t got;
    if (_ssl) {
      ERR_clear_error();
      const int result = SSL_read(_ssl, buffer, sizeof buffer);
      if (result <= 0) {
        const int code = SSL_get_error(_ssl, result);
        if ((code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) &&
            Wait(code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
          continue;
        }
        // A time-out leaves the flag unset, so a later Read can continue, even inside a
        // half-received frame.
        if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) _peerClosed = true;
        return std::nullopt;
      }
      got = result;
    } else {
      got = recv(_fd, buffer, sizeof buffer, 0);
      if (got < 0) {
        if ((errno == EAGAIN || errno == EINTR) && Wait(POLLIN, deadline)) continue;
        if (errno != EAGAIN && errno != EINTR) _peerClosed = true;
        return std::nullopt;
      }
      if (got == 0) {
        _peerClosed = true;
        return std::nullopt;
      }
    }
    // A chunk may complete no frame, and the loop reads on, or several, which later Reads take in
    // order.
    _decoder.Feed(buffer, static_cast<size_t>(got), _frames);
  }
  DecodedFrame frame = std::move(_frames.front());
  _frames.erase(_frames.begin());
  return frame;
}

// Frames that do not match are consumed and lost to later Reads. The deadline spans them all, so a
// stream of other messages does not extend the wait.
std::optional<DecodedFrame> LinkClient::ReadMessage(const std::string& type, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    std::optional<DecodedFrame> frame = Read(left);
    if (!frame) return std::nullopt;
    if (frame->kind == DecodedFrame::Kind::Json && frame->message.is_object() && frame->message.value("msg", "") == type) {
      return frame;
    }
  }
}

}  // namespace fake_servers
