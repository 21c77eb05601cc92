/*
 * Collects link events and pipe packets from the threads that deliver them and lets a test thread
 * wait for them and read copies. One mutex in each class guards its list, and each addition wakes
 * the waiters. Recorded events hold their links and messages until they are cleared.
 */
#include "support/json_link_recorder.h"

#include <utility>

namespace links_test {

void RecordingJsonReceiver::SetAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(_mutex);
  _answer = std::move(answer);
}

void RecordingJsonReceiver::OnMessage(const Network::JsonTcpConnectPtr& connect, const Network::JsonMsgPtr& message) {
  Answer answer;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    answer = _answer;
  }
  // Called on a copy with the mutex free, so an answer may use this recorder itself without a
  // deadlock.
  if (answer) answer(connect, message);
  // Recorded after the answer has run, so a test that has waited for the message knows its answer
  // is done.
  Add({"message", connect, message, {}});
}

void RecordingJsonReceiver::OnError(const Network::JsonTcpConnectPtr& connect, ErrInfo error) {
  error.MarkHandled();
  Add({"error", connect, nullptr, error.GetErrorText()});
}

void RecordingJsonReceiver::Add(Event event) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _events.push_back(std::move(event));
  }
  _changed.notify_all();
}

bool RecordingJsonReceiver::WaitFor(const std::string& kind, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  // Counts all events since the last Clear, so one that came before the wait counts as well.
  return _changed.wait_for(lock, timeout, [&] {
    size_t seen = 0;
    for (const Event& event : _events) seen += event.kind == kind ? 1 : 0;
    return seen >= count;
  });
}

size_t RecordingJsonReceiver::Count(const std::string& kind) const { return Events(kind).size(); }

std::vector<RecordingJsonReceiver::Event> RecordingJsonReceiver::Events(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<Event> found;
  for (const Event& event : _events) {
    if (event.kind == kind) found.push_back(event);
  }
  return found;
}

std::vector<std::wstring> RecordingJsonReceiver::MessageTypes() const {
  std::vector<std::wstring> types;
  for (const Event& event : Events("message")) types.push_back(event.message->GetType());
  return types;
}

void RecordingJsonReceiver::Clear() {
  // Declared before the lock and so destroyed after it: the links are let go with the mutex free.
  std::vector<Event> dropped;
  std::lock_guard<std::mutex> lock(_mutex);
  dropped.swap(_events);
}

void PipeSink::OnPipePacket(Network::PacketPtr& packet) {
  Network::PacketPtr taken = std::move(packet);
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The explicit size keeps zero bytes in the payload.
    _payloads.emplace_back(reinterpret_cast<const char*>(taken->GetData()), taken->GetSize());
  }
  _changed.notify_all();
}

bool PipeSink::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  return _changed.wait_for(lock, timeout, [&] { return _payloads.size() >= count; });
}

std::vector<std::string> PipeSink::Payloads() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _payloads;
}

}  // namespace links_test
