#pragma once
// A JSON datagram receiver for tests: keeps every acknowledged message, received message (with
// its sender) and error, lets a test wait for them, and can run a test's action inside a
// callback.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "units/json_udp/json_udp_receiver.h"

namespace units_test {

class RecordingJsonReceiver : public Network::IJsonUdpReceiver {
 public:
  struct Received {
    Network::JsonMsgPtr message;
    Network::SockAddr from;
  };
  struct Error {
    std::wstring text;   // the error's own text
    std::string method;  // where it was made
  };

  void OnAck(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message) override;
  void OnMessage(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message,
                 const Network::SockAddr& from) override;
  void OnError(Network::IJsonUdpManager* source, ErrInfo error) override;

  // Runs inside every OnMessage, after it was recorded (on the caller's thread).
  void SetOnMessage(std::function<void(const Network::JsonMsgPtr&)> action);

  std::vector<Network::JsonMsgPtr> Acks() const;
  std::vector<Received> Messages() const;
  std::vector<Error> Errors() const;
  // Only their texts.
  std::vector<std::wstring> ErrorTexts() const;
  bool WaitForAcks(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool WaitForMessages(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool WaitForErrors(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<Network::JsonMsgPtr> _acks;
  std::vector<Received> _messages;
  std::vector<Error> _errors;
  std::function<void(const Network::JsonMsgPtr&)> _onMessage;
};

}  // namespace units_test
