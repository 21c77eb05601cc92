#pragma once
// A raw socket that plays the far end of a JSON datagram connection in tests: it sends message
// texts as datagrams, reads what arrives as messages, and acknowledges by hand, so a test decides
// every datagram the connection sees.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "unit_datagram.h"
#include "udp_endpoint.h"

namespace units_test {

class RawUnitPeer {
 public:
  explicit RawUnitPeer(const std::string& address = "127.0.0.1", uint16_t port = 0) : _socket(address, port) {}

  const fake_unit::Endpoint& Local() const { return _socket.Local(); }

  // Sends `message` (and its attachment bytes) to `to` as one datagram.
  bool Send(const fake_unit::Endpoint& to, const nlohmann::json& message, const fake_unit::Bytes& attachment = {}) const {
    return _socket.SendTo(to, fake_unit::EncodeDatagram(message, attachment));
  }
  bool SendBytes(const fake_unit::Endpoint& to, const fake_unit::Bytes& bytes) const { return _socket.SendTo(to, bytes); }
  // Acknowledges the message whose id is `id`.
  bool Ack(const fake_unit::Endpoint& to, uint64_t id) const {
    return Send(to, {{"msg", "ack"}, {"msg_id", _nextId++}, {"ack_msg_id", id}});
  }

  // The next datagram as a message, with where it came from; none when nothing arrives in time.
  struct Heard {
    fake_unit::Datagram datagram;
    fake_unit::Endpoint from;
    const nlohmann::json& Message() const { return datagram.message; }
    std::string Type() const { return datagram.message.value("msg", ""); }
    uint64_t Id() const { return datagram.message.value("msg_id", uint64_t{0}); }
  };
  std::optional<Heard> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(2)) const {
    const auto datagram = _socket.Receive(timeout);
    if (!datagram) return std::nullopt;
    auto decoded = fake_unit::DecodeDatagram(datagram->bytes.data(), datagram->bytes.size());
    if (!decoded) return std::nullopt;
    return Heard{std::move(*decoded), datagram->from};
  }
  // The next datagram that is not an "ack".
  std::optional<Heard> ReceiveMessage(std::chrono::milliseconds timeout = std::chrono::seconds(2)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::optional<Heard> heard = Receive(left);
      if (!heard || heard->Type() != "ack") return heard;
    }
  }

 private:
  fake_unit::UdpEndpoint _socket;
  mutable uint64_t _nextId = 900000;
};

}  // namespace units_test
