/*
 * Carries one accepted socket from its handshake to its close, over plain TCP or TLS. The owner
 * calls Begin, then polls for what PollEvents asks and hands the result to OnReady, which advances
 * the handshake, feeds received bytes to the frame decoder and flushes the send queue. News and
 * errors go into the caller's Outcome, and the first failure marks the link closed. Since TLS may
 * need to write in order to read, or the reverse, two want flags carry that need over to the next
 * poll.
 */
#include "server_link.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tls_context.h"

namespace fake_servers {

ServerLink::ServerLink(int fd, SSL_CTX* tls, int link, uint64_t serial, std::string peer, size_t maxTextBytes)
    : _fd(fd), _link(link), _serial(serial), _peer(std::move(peer)), _decoder(maxTextBytes),
      _lastSend(std::chrono::steady_clock::now()) {
  if (tls) {
    _ssl = SSL_new(tls);
    if (_ssl) {
      SSL_set_fd(_ssl, _fd);
      SSL_set_accept_state(_ssl);
    }
  }
}

ServerLink::~ServerLink() {
  if (_ssl) {
    // A link that failed or was reset gets no close_notify, and neither does one still in its
    // handshake, where TLS has no session to end yet.
    if (!_closed && !_handshaking) {
      ERR_clear_error();
      SSL_shutdown(_ssl);  // one try: a close_notify if the socket takes it
    }
    SSL_free(_ssl);
  }
  // SSL_set_fd leaves the descriptor with its caller, so SSL_free does not close it. After Reset
  // it is -1 and is skipped here.
  if (_fd >= 0) close(_fd);
}

void ServerLink::Begin(Outcome& out) {
  if (!_ssl) {
    out.connected = true;
    return;
  }
  _handshaking = true;
  Handshake(out);
}

short ServerLink::PollEvents(bool reading) const {
  if (_closed) return 0;
  // Only the direction the handshake waits for is polled. Asking for POLLOUT while waiting for the
  // peer would wake the loop at once, over and over, as an idle socket has room to write.
  if (_handshaking) return _wantWrite ? POLLOUT : POLLIN;
  short events = 0;
  if (reading || _wantRead) events |= POLLIN;
  if (_outOffset < _out.size() || _wantWrite) events |= POLLOUT;
  return events;
}

void ServerLink::Fail(Outcome& out, std::string note) {
  // The first reason wins; later calls change nothing. The descriptor stays open until the
  // destructor.
  if (_closed) return;
  _closed = true;
  out.closed = true;
  out.note = std::move(note);
}

void ServerLink::Handshake(Outcome& out) {
  // SSL_get_error also looks at the thread's error queue, so an entry left by another link would
  // turn a mere "try again" into a failure. The other TLS calls here clear it for the same reason.
  ERR_clear_error();
  const int result = SSL_do_handshake(_ssl);
  if (result == 1) {
    _handshaking = false;
    _wantWrite = false;
    out.connected = true;
    return;
  }
  const int error = SSL_get_error(_ssl, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    _wantWrite = error == SSL_ERROR_WANT_WRITE;
    return;
  }
  out.tlsFailed = true;
  Fail(out, "TLS handshake failed: " + TakeSslError(error == SSL_ERROR_SYSCALL ? "peer closed during the handshake" : "no reason"));
}

void ServerLink::OnReady(short revents, bool reading, Outcome& out) {
  if (_closed) return;
  // Not reading, a dead socket must still be noticed, or poll() would report it forever.
  if ((revents & (POLLERR | POLLNVAL | POLLHUP)) && !reading && !_handshaking) {
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &size);
    Fail(out, std::string("socket error: ") + std::strerror(error ? error : ECONNRESET));
    return;
  }
  if (_handshaking) {
    Handshake(out);
    // A handshake that has just finished falls through, so bytes queued meanwhile are flushed
    // below.
    if (_handshaking || _closed) return;
  }
  if ((revents & (POLLIN | POLLHUP | POLLERR)) && (reading || _wantRead)) {
    _wantRead = false;
    if (reading) Read(out);
  }
  if (!_closed) Flush(out);
}

void ServerLink::Read(Outcome& out) {
  uint8_t buffer[65536];
  // A bounded number of reads per wake-up keeps one busy link from starving the others.
  // Bytes TLS already decrypted are not seen by poll(), so they are read on regardless.
  for (int round = 0; !_closed; ++round) {
    // On a plain link this stops after 16 x 64 KiB = 1 MiB; the rest stays in the kernel and
    // poll() reports it again.
    if (round >= 16 && !(_ssl && SSL_pending(_ssl) > 0)) return;
    ssize_t got;
    if (_ssl) {
      ERR_clear_error();
      const int result = SSL_read(_ssl, buffer, sizeof buffer);
      if (result <= 0) {
        const int error = SSL_get_error(_ssl, result);
        if (error == SSL_ERROR_WANT_READ) return;
        if (error == SSL_ERROR_WANT_WRITE) {
          _wantWrite = true;
          return;
        }
        const bool inside = _decoder.InsideFrame();
        if (error == SSL_ERROR_ZERO_RETURN) {
          Fail(out, inside ? "peer closed (TLS close_notify) inside a frame" : "peer closed (TLS close_notify)");
        } else {
          // A close without close_notify is a cut: the peer may have lost what it still had.
          Fail(out, (inside ? "peer closed without TLS close_notify inside a frame: "
                            : "peer closed without TLS close_notify: ") +
                        TakeSslError(errno ? std::strerror(errno) : "end of stream"));
        }
        return;
      }
      got = result;
    } else {
      got = recv(_fd, buffer, sizeof buffer, 0);
      if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        Fail(out, std::string("receive failed: ") + std::strerror(errno));
        return;
      }
      if (got == 0) {
        Fail(out, _decoder.InsideFrame() ? "peer closed inside a frame" : "peer closed");
        return;
      }
    }
    _decoder.Feed(buffer, static_cast<size_t>(got), out.frames);
  }
}

void ServerLink::Queue(const Bytes& bytes, Outcome& out) {
  if (_closed) return;
  if (_outOffset == _out.size()) {
    _out.clear();
    _outOffset = 0;
  }
  _out.insert(_out.end(), bytes.begin(), bytes.end());
  // Marks when bytes were queued, even if the socket takes none of them yet.
  _lastSend = std::chrono::steady_clock::now();
  if (!_handshaking) Flush(out);
}

void ServerLink::Flush(Outcome& out) {
  while (_outOffset < _out.size() && !_closed) {
    const size_t left = _out.size() - _outOffset;
    if (_ssl) {
      ERR_clear_error();
      // SSL_write takes an int length, so one call offers at most 1 MiB; a 2.5 MiB queue needs at
      // least three.
      const int result = SSL_write(_ssl, _out.data() + _outOffset, static_cast<int>(std::min<size_t>(left, 1 << 20)));
      if (result <= 0) {
        const int error = SSL_get_error(_ssl, result);
        _wantWrite = error == SSL_ERROR_WANT_WRITE;
        _wantRead = error == SSL_ERROR_WANT_READ;
        if (!_wantWrite && !_wantRead) Fail(out, "send failed: " + TakeSslError(std::strerror(errno)));
        return;
      }
      _outOffset += static_cast<size_t>(result);
    } else {
      // Without MSG_NOSIGNAL, writing to a closed peer could end the process with SIGPIPE instead
      // of returning EPIPE.
      const ssize_t sent = send(_fd, _out.data() + _outOffset, left, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        Fail(out, std::string("send failed: ") + std::strerror(errno));
        return;
      }
      _outOffset += static_cast<size_t>(sent);
    }
  }
  _wantWrite = false;
  if (_outOffset == _out.size()) {
    _out.clear();
    _outOffset = 0;
  }
}

void ServerLink::Reset() {
  if (_fd >= 0) {
    // Linger on with zero seconds makes close() drop unsent data and send RST instead of FIN.
    const linger hard{1, 0};
    setsockopt(_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(_fd);
    _fd = -1;
  }
  _closed = true;
}

}  // namespace fake_servers
