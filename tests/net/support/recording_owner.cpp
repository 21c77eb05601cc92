/*
 * Records what a TCP socket reports to its owner, so that a test on another thread can wait for it
 * and look at it. The callbacks change the records under one mutex and wake the waiting threads
 * after releasing it. The getters return copies made under the same mutex, so a test can keep a
 * result while more data comes in.
 */
#include "support/recording_owner.h"
#include "support/wait_for.h"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace net_test {

void RecordingOwner::OnConnect(Network::ITcpSock*) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_connects;
  }
  _changed.notify_all();
}

void RecordingOwner::OnDataReceived(Network::ITcpSock* socket, const uint8_t* data, size_t size) {
  // Linux limits a thread name to 16 bytes with its final NUL, so this buffer holds any of them.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _received.append(reinterpret_cast<const char*>(data), size);
    ++_chunks;
    _dataThread = name;
  }
  _changed.notify_all();
  // Called without the mutex, so the handler may use the getters, which lock it themselves. The
  // new bytes are already recorded by then.
  if (_onData) _onData(socket, data, size);
}

void RecordingOwner::OnError(Network::ITcpSock*, ErrInfo error) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The byte count shows how much data came before the notice, so a test can check their order.
    // The handled flag has to be read before the error is marked handled below, or its state on
    // arrival would be lost.
    _errors.push_back(
        {error.GetErrorText(), static_cast<uint32_t>(error.GetCode()), error.IsHandled(), _received.size()});
  }
  error.MarkHandled();
  _changed.notify_all();
}

void RecordingOwner::OnClose(Network::ITcpSock*, ErrInfo error) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _closes.push_back(
        {error.GetErrorText(), static_cast<uint32_t>(error.GetCode()), error.IsHandled(), _received.size()});
  }
  error.MarkHandled();
  _changed.notify_all();
}

size_t RecordingOwner::Connects() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _connects;
}

std::string RecordingOwner::Received() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _received;
}

size_t RecordingOwner::Chunks() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _chunks;
}

std::string RecordingOwner::DataThreadName() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _dataThread;
}

std::vector<RecordingOwner::Notice> RecordingOwner::Errors() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _errors;
}

std::vector<RecordingOwner::Notice> RecordingOwner::Closes() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _closes;
}

// `done` runs with the mutex held, so it must read the fields directly; a getter would lock the
// same mutex twice. A condition that already holds returns true at once, and after a timeout the
// result is its value at that moment.
bool RecordingOwner::WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) const {
  std::unique_lock<std::mutex> lock(_mutex);
  return _changed.wait_for(lock, timeout, done);
}

bool RecordingOwner::WaitForConnect(std::chrono::milliseconds timeout) const {
  return WaitUntil(timeout, [this] { return _connects > 0; });
}

bool RecordingOwner::WaitForBytes(size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil(timeout, [&] { return _received.size() >= count; });
}

bool RecordingOwner::WaitForClose(std::chrono::milliseconds timeout) const {
  return WaitUntil(timeout, [this] { return !_closes.empty(); });
}

bool RecordingOwner::WaitForError(std::chrono::milliseconds timeout) const {
  return WaitUntil(timeout, [this] { return !_errors.empty(); });
}

// Polls the socket itself and needs no recording owner. Not being open is not enough: a socket
// that ends in a state other than Disconnected gives false.
bool ClosesSoon(const std::shared_ptr<Network::ITcpSock>& socket) {
  if (!test_support::WaitFor([&] { return !socket->IsOpen(); }, std::chrono::seconds(5))) return false;
  return socket->GetState() == Network::TcpSockState::Disconnected;
}

}  // namespace net_test
