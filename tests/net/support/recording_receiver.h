#pragma once
// A UDP receiver for tests: keeps every datagram (its bytes, sender and the thread it came on),
// error and close notice, and lets a test wait for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/udp/udp_sock_interface.h"

namespace net_test {

class RecordingReceiver : public Network::IUdpReceiver {
 public:
  struct Datagram {
    std::string bytes;
    Network::SockAddr sender;
    Network::IUdpSock* source = nullptr;
    std::string threadName;
  };
  struct Notice {
    std::wstring text;
    uint32_t code = 0;
    bool handled = false;
  };

  void OnDatagramReceived(Network::IUdpSock* source, Network::PacketPtr packet,
                          const Network::SockAddr& sender) override;
  void OnError(Network::IUdpSock* source, ErrInfo error) override;
  void OnClose(Network::IUdpSock* source, ErrInfo error) override;

  std::vector<Datagram> Datagrams() const;
  std::vector<std::string> Payloads() const;
  std::vector<Notice> Errors() const;
  std::vector<Notice> Closes() const;
  bool WaitForDatagrams(size_t count, std::chrono::milliseconds timeout) const;
  bool WaitForErrors(size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<Datagram> _datagrams;
  std::vector<Notice> _errors;
  std::vector<Notice> _closes;
};

}  // namespace net_test
