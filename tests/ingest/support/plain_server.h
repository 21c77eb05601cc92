#pragma once
// Server A played by a plain socket: a listening socket on 127.0.0.1 and the one connection it
// accepts, the active server's link. Nothing the server side sends is recorded, so that a test
// can send tens of thousands of messages a second without the server's own memory counting, and
// the bytes are written as they stand (framed by the test).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ingest_test {

// A listening TCP socket on 127.0.0.1, on a port the system picks (`port`); -1 when it could not
// be made, which the test is told of.
int ListenOnLoopback(uint16_t& port);
// The connection `listen` accepts within `timeout`; -1 when none came.
int AcceptWithin(int listen, std::chrono::milliseconds timeout);

class PlainServer {
 public:
  PlainServer();
  ~PlainServer();
  PlainServer(const PlainServer&) = delete;
  PlainServer& operator=(const PlainServer&) = delete;

  uint16_t Port() const { return _port; }

  // Accepts the ingest's link, waiting at most `timeout`; true when it came.
  bool Accept(std::chrono::milliseconds timeout);
  // Sends all of `bytes`, or as much as the ingest takes within a second per send; the bytes sent.
  size_t Send(std::string_view bytes);
  // Sends what the link takes now, without waiting; the bytes sent.
  size_t SendSome(std::string_view bytes);
  // Waits at most `timeout` until the link takes bytes again; false when it did not.
  bool WaitWritable(std::chrono::milliseconds timeout);

 private:
  int _listen = -1;
  int _link = -1;
  uint16_t _port = 0;
};

}  // namespace ingest_test
