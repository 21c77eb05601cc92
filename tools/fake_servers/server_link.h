#pragma once
// One accepted control link of a fake server: a non-blocking TCP socket, with a TLS session
// over it when the server is secure. Used only on the pair's loop thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link_framing.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace fake_servers {

class ServerLink {
 public:
  // What one wake-up of the link produced.
  struct Outcome {
    bool connected = false;  // the link is usable from now on (TCP accepted, TLS handshake done)
    std::vector<DecodedFrame> frames;
    bool closed = false;
    bool tlsFailed = false;
    std::string note;        // why it closed or failed
  };

  // Takes the accepted socket; `tls` null for a plain link. A plain link is connected at once.
  ServerLink(int fd, SSL_CTX* tls, int link, uint64_t serial, std::string peer, size_t maxTextBytes);
  ~ServerLink();  // closes politely (TLS close_notify, FIN) unless already closed
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Starts the TLS handshake (a plain link reports connected).
  void Begin(Outcome& out);
  int Fd() const { return _fd; }
  int Link() const { return _link; }
  uint64_t Serial() const { return _serial; }
  const std::string& Peer() const { return _peer; }
  bool Open() const { return !_closed && !_handshaking; }
  bool Closed() const { return _closed; }
  bool Secure() const { return _ssl != nullptr; }

  // poll() events the link waits for; `reading` false leaves received data in the kernel.
  short PollEvents(bool reading) const;
  void OnReady(short revents, bool reading, Outcome& out);
  // Appends bytes to the send queue and sends what the socket takes now.
  void Queue(const Bytes& bytes, Outcome& out);
  std::chrono::steady_clock::time_point LastSend() const { return _lastSend; }
  // Ends the link with a TCP reset.
  void Reset();

 private:
  void Handshake(Outcome& out);
  void Read(Outcome& out);
  void Flush(Outcome& out);
  void Fail(Outcome& out, std::string note);

  int _fd;
  SSL* _ssl = nullptr;
  int _link;
  uint64_t _serial;
  std::string _peer;
  LinkFrameDecoder _decoder;
  bool _handshaking = false;
  bool _closed = false;
  bool _wantWrite = false;  // TLS: the last handshake or read step waits for room to write
  bool _wantRead = false;   // TLS: the last write step waits for data to read
  Bytes _out;
  size_t _outOffset = 0;
  std::chrono::steady_clock::time_point _lastSend;
};

}  // namespace fake_servers
