/*
 * Passes on changes of status and swallows repeats.
 */
#include "ingest/audio/directions/stream_status_report.h"

#include "foundation/errors/err_info.h"

namespace Media {

void StreamStatusReport::SetCallback(Callback callback) {
  std::lock_guard lock(_mutex);
  _callback = std::move(callback);
}

void StreamStatusReport::Report(const ErrInfo& result) {
  const bool ok = result.IsOk();
  const std::wstring& text = result.GetErrorText();
  Callback callback;
  {
    std::lock_guard lock(_mutex);
    // A first failure with an empty text matches the initial values and is not told.
    if (ok == _ok && text == _text) return;
    _ok = ok;
    _text = text;
    // Copied under the lock, so SetCallback cannot replace it mid-call.
    callback = _callback;
  }
  if (callback) callback(ok, text);
}

}  // namespace Media
