/*
 * Turns the callbacks of a UDP socket into records that a test can read from another thread. Each
 * callback copies what it was given into a vector under one mutex, then signals the shared
 * condition variable. The wait methods sleep on that variable and recheck the size of a vector at
 * every wake-up. Readers get copies, so a test can inspect a result while more callbacks arrive.
 */
#include "support/recording_receiver.h"

#include <pthread.h>

namespace net_test {

void RecordingReceiver::OnDatagramReceived(Network::IUdpSock* source, Network::PacketPtr packet,
                                           const Network::SockAddr& sender) {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The payload is copied by length, so zero bytes inside it survive. The source is kept as a
    // bare pointer, which does not keep the socket alive.
    _datagrams.push_back(
        {std::string(reinterpret_cast<const char*>(packet->GetData()), packet->GetSize()), sender, source, name});
  }
  _changed.notify_all();
}

void RecordingReceiver::OnError(Network::IUdpSock*, ErrInfo error) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The handled flag is read before MarkHandled below, so the record shows the state in which
    // the notice arrived.
    _errors.push_back({error.GetErrorText(), static_cast<uint32_t>(error.GetCode()), error.IsHandled()});
  }
  error.MarkHandled();
  _changed.notify_all();
}

void RecordingReceiver::OnClose(Network::IUdpSock*, ErrInfo error) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _closes.push_back({error.GetErrorText(), static_cast<uint32_t>(error.GetCode()), error.IsHandled()});
  }
  error.MarkHandled();
  _changed.notify_all();
}

std::vector<RecordingReceiver::Datagram> RecordingReceiver::Datagrams() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _datagrams;
}

std::vector<std::string> RecordingReceiver::Payloads() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::string> payloads;
  for (const Datagram& datagram : _datagrams) payloads.push_back(datagram.bytes);
  return payloads;
}

std::vector<RecordingReceiver::Notice> RecordingReceiver::Errors() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _errors;
}

std::vector<RecordingReceiver::Notice> RecordingReceiver::Closes() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _closes;
}

// Datagrams are never removed, so `count` is a total since construction, not the number still to
// come.
bool RecordingReceiver::WaitForDatagrams(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  return _changed.wait_for(lock, timeout, [&] { return _datagrams.size() >= count; });
}

bool RecordingReceiver::WaitForErrors(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  return _changed.wait_for(lock, timeout, [&] { return _errors.size() >= count; });
}

}  // namespace net_test
