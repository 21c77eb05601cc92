#pragma once
// The last reported status of one direction of the RTP audio client (ok and text) and whom to
// tell when it changes. Reports come from the brain thread (init and start results) and from the
// device's thread (device state changes): the stored status is guarded by a lock, and the
// callback is called after the lock is released, so it may post, log or report again.

#include <functional>
#include <mutex>
#include <string>

class ErrInfo;

namespace Media {

class StreamStatusReport {
 public:
  using Callback = std::function<void(bool ok, const std::wstring& text)>;

  void SetCallback(Callback callback);
  // Stores ok (the result is a success) and the result's text; calls the callback, when set,
  // only when either differs from what was stored. The first report of a success is told too.
  void Report(const ErrInfo& result);

 private:
  std::mutex _mutex;
  bool _ok = false;
  std::wstring _text;
  Callback _callback;
};

}  // namespace Media
