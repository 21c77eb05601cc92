#pragma once
// A small blocking client of the control link, for tests of the fake servers and for anyone who
// needs to talk to a link by hand: connects over TCP or TLS (verifying the server against a CA
// file and its IP address, as the ingest does), sends frames and reads them with a time-out.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link_framing.h"
#include "tls_context.h"

typedef struct ssl_st SSL;

namespace fake_servers {

class LinkClient {
 public:
  LinkClient() = default;
  ~LinkClient();
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  // Connects to address:port; with `tls`, verifies against `caFile` (empty: verifies nothing).
  // False with the reason in `error` on failure (refused, handshake failed, bad certificate).
  bool Connect(const std::string& address, uint16_t port, bool tls, const std::filesystem::path& caFile,
               std::string& error, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  void Close();
  bool IsOpen() const { return _fd >= 0; }

  bool Send(const Bytes& bytes);
  bool SendMessage(const nlohmann::json& message) { return Send(EncodeJsonFrame(message)); }

  // The next frame, waiting up to `timeout`; none on time-out or when the server closed.
  std::optional<DecodedFrame> Read(std::chrono::milliseconds timeout);
  // The next JSON frame whose "msg" is `type` (skipping others).
  std::optional<DecodedFrame> ReadMessage(const std::string& type, std::chrono::milliseconds timeout);
  // True once the server closed the link (after a Read found the end of the stream).
  bool PeerClosed() const { return _peerClosed; }

 private:
  bool Wait(short events, std::chrono::steady_clock::time_point deadline) const;

  int _fd = -1;
  SslCtxPtr _ctx;
  SSL* _ssl = nullptr;
  LinkFrameDecoder _decoder;
  std::vector<DecodedFrame> _frames;
  bool _peerClosed = false;
};

}  // namespace fake_servers
