#pragma once
// A TCP socket owner for tests: keeps every callback (connects, the received bytes in order, the
// thread they came on, errors and closes with their texts) and lets a test wait for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/tcp/tcp_sock_interface.h"

namespace net_test {

class RecordingOwner : public Network::ITcpSockManager {
 public:
  struct Notice {
    std::wstring text;
    uint32_t code = 0;
    bool handled = false;
    size_t bytesBefore = 0;  // bytes received before the notice
  };

  void OnConnect(Network::ITcpSock* socket) override;
  void OnDataReceived(Network::ITcpSock* socket, const uint8_t* data, size_t size) override;
  void OnError(Network::ITcpSock* socket, ErrInfo error) override;
  void OnClose(Network::ITcpSock* socket, ErrInfo error) override;

  // Called on the socket's thread with each chunk, after it is recorded.
  using OnData = std::function<void(Network::ITcpSock*, const uint8_t* data, size_t size)>;
  void SetOnData(OnData onData) {
    _onData = std::move(onData);
  }

  size_t Connects() const;
  std::string Received() const;
  size_t Chunks() const;
  std::string DataThreadName() const;
  std::vector<Notice> Errors() const;
  std::vector<Notice> Closes() const;
  bool WaitForConnect(std::chrono::milliseconds timeout) const;
  bool WaitForBytes(size_t count, std::chrono::milliseconds timeout) const;
  bool WaitForClose(std::chrono::milliseconds timeout) const;
  bool WaitForError(std::chrono::milliseconds timeout) const;

 private:
  bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) const;

  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  size_t _connects = 0;
  std::string _received;
  size_t _chunks = 0;
  std::string _dataThread;
  std::vector<Notice> _errors;
  std::vector<Notice> _closes;
  OnData _onData;
};

// The owner hears of a close just before the socket finishes closing: true once the socket is
// closed and Disconnected, false after 2 s.
bool ClosesSoon(const std::shared_ptr<Network::ITcpSock>& socket);

}  // namespace net_test
