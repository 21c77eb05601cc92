/*
 * Callbacks append to three lists under one mutex and then wake the waiting threads. Tests read
 * the lists as copies, or block in a wait whose condition is evaluated under that same mutex.
 */
#include "support/recording_json_receiver.h"

#include <utility>

namespace units_test {

void RecordingJsonReceiver::OnAck(Network::IJsonUdpManager*, const Network::JsonMsgPtr& message) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _acks.push_back(message);
  }
  _changed.notify_all();
}

// The action is copied under the lock but runs after its release, so it may call Messages() or
// SetOnMessage() without locking the mutex twice. Waiters are notified first, so WaitForMessages
// can return while the action is still running.
void RecordingJsonReceiver::OnMessage(Network::IJsonUdpManager*, const Network::JsonMsgPtr& message,
                                      const Network::SockAddr& from) {
  std::function<void(const Network::JsonMsgPtr&)> action;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _messages.push_back({message, from});
    action = _onMessage;
  }
  _changed.notify_all();
  if (action) action(message);
}

void RecordingJsonReceiver::OnError(Network::IJsonUdpManager*, ErrInfo error) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _errors.push_back({error.GetErrorText(), error.GetMethod()});
  }
  error.MarkHandled();
  _changed.notify_all();
}

// A callback that has already copied the previous action still runs it after this returns; an
// empty function switches the action off.
void RecordingJsonReceiver::SetOnMessage(std::function<void(const Network::JsonMsgPtr&)> action) {
  std::lock_guard<std::mutex> lock(_mutex);
  _onMessage = std::move(action);
}

std::vector<Network::JsonMsgPtr> RecordingJsonReceiver::Acks() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _acks;
}

std::vector<RecordingJsonReceiver::Received> RecordingJsonReceiver::Messages() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _messages;
}

std::vector<RecordingJsonReceiver::Error> RecordingJsonReceiver::Errors() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _errors;
}

std::vector<std::wstring> RecordingJsonReceiver::ErrorTexts() const {
  std::vector<std::wstring> texts;
  // Errors() takes the lock itself, so this method must not hold it.
  for (const Error& error : Errors()) texts.push_back(error.text);
  return texts;
}

// `done` runs with the mutex held, so it reads the lists directly and must not call the locking
// getters. Returns its last value, so false means the time ran out first.
bool RecordingJsonReceiver::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  return _changed.wait_for(lock, timeout, done);
}

bool RecordingJsonReceiver::WaitForAcks(size_t count, std::chrono::milliseconds timeout) const {
  // Counts from construction, not from this call: with two acks recorded, a count of 2 returns at
  // once.
  return WaitFor([&] { return _acks.size() >= count; }, timeout);
}

bool RecordingJsonReceiver::WaitForMessages(size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return _messages.size() >= count; }, timeout);
}

bool RecordingJsonReceiver::WaitForErrors(size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return _errors.size() >= count; }, timeout);
}

}  // namespace units_test
