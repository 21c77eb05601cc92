#pragma once
// Test owners of JSON links: a receiver that records every link event and message (and can
// answer messages), and a packet-pipe receiver that keeps what a pipe offers it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "links/json_tcp/json_tcp_manager_interface.h"
#include "links/packet_pipe.h"

namespace links_test {

class RecordingJsonReceiver final : public Network::IJsonTcpReceiver {
 public:
  struct Event {
    std::string kind;  // "incoming", "connected", "disconnected", "message", "error"
    Network::JsonTcpConnectPtr connect;
    Network::JsonMsgPtr message;
    std::wstring error;
  };
  // Called for each message after it is recorded, on the link's thread.
  using Answer = std::function<void(const Network::JsonTcpConnectPtr&, const Network::JsonMsgPtr&)>;

  void SetAnswer(Answer answer);

  void OnIncomingConnect(const Network::JsonTcpConnectPtr& connect) override { Add({"incoming", connect, nullptr, {}}); }
  void OnConnected(const Network::JsonTcpConnectPtr& connect) override { Add({"connected", connect, nullptr, {}}); }
  void OnDisconnected(const Network::JsonTcpConnectPtr& connect) override { Add({"disconnected", connect, nullptr, {}}); }
  void OnMessage(const Network::JsonTcpConnectPtr& connect, const Network::JsonMsgPtr& message) override;
  void OnError(const Network::JsonTcpConnectPtr& connect, ErrInfo error) override;

  // Waits until `count` events of the kind came; false after the timeout.
  bool WaitFor(const std::string& kind, size_t count = 1,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
  size_t Count(const std::string& kind) const;
  // The events of a kind, in order.
  std::vector<Event> Events(const std::string& kind) const;
  // The types of the messages received, in order.
  std::vector<std::wstring> MessageTypes() const;
  // Drops the recorded events (and with them the links they hold).
  void Clear();

 private:
  void Add(Event event);

  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<Event> _events;
  Answer _answer;
};

// Takes every packet a pipe offers it.
class PipeSink final : public Network::IPacketPipeReceiver {
 public:
  void OnPipePacket(Network::PacketPtr& packet) override;
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
  // The payloads taken, as byte strings.
  std::vector<std::string> Payloads() const;

 private:
  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<std::string> _payloads;
};

}  // namespace links_test
