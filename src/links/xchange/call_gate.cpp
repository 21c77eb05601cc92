/*
 * Counts the calls inside under one mutex, so that closing can refuse new ones and wait until the
 * count is zero.
 */
#include "links/xchange/call_gate.h"

namespace Network {

void CallGate::Close() {
  std::unique_lock<std::mutex> lock(_mutex);
  _closed = true;
  _left.wait(lock, [this] { return _inside == 0; });
}

bool CallGate::Enter() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_closed) return false;
  ++_inside;
  return true;
}

void CallGate::Leave() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (--_inside == 0) _left.notify_all();
}

}  // namespace Network
