/*
 * Tests whether time moves forward from one media buffer to the next and writes a line to the
 * debug log when it does not. Check chooses which stamps to compare, in seconds, and CheckPair
 * judges and reports them. No earlier buffer is remembered: the caller passes both.
 */
#include "media/processors/buffer_pts_checker.h"

#include <cmath>
#include <cstdio>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/utf8.h"
#include "media/buffers/media_buffer.h"

namespace media {

BufferPtsChecker::BufferPtsChecker(const std::wstring& name, const std::wstring& context)
    : _name(WideToUtf8(name)), _context(WideToUtf8(context)), _log(GetEnvironmentDebugLog()) {}

bool BufferPtsChecker::Check(const MediaBuffer& previous, const MediaBuffer& next) {
  const auto audioTime = [](const MediaBuffer& buffer) { return buffer.Audio->GetTimestampSeconds(); };
  const auto videoTime = [](const MediaBuffer& buffer) { return buffer.Video->GetTimestampSeconds(); };
  // Audio is tested first, so two buffers that both carry audio and video are compared by audio
  // alone.
  if (previous.Audio && next.Audio) {
    return CheckPair(audioTime(previous), audioTime(next), "audio", "audio", true, previous.Audio == next.Audio);
  }
  if (previous.Video && next.Video) {
    return CheckPair(videoTime(previous), videoTime(next), "video", "video", true, previous.Video == next.Video);
  }
  if (previous.Audio && next.Video) {
    return CheckPair(audioTime(previous), videoTime(next), "audio", "video", false, false);
  }
  if (previous.Video && next.Audio) {
    return CheckPair(videoTime(previous), audioTime(next), "video", "audio", false, false);
  }
  // With neither audio nor video on one side there is nothing to compare, and the pair passes.
  return true;
}

bool BufferPtsChecker::CheckPair(double first, double second, const char* firstKind, const char* secondKind,
                                 bool strict, bool sameBuffer) {
  // Stamps of 1.0 and 1.0 fail for two audio buffers but pass for audio followed by video. A NaN
  // on either side fails.
  if (!std::isnan(first) && !std::isnan(second) && (strict ? second > first : second >= first)) return true;
  const char* same = sameBuffer ? "same buffer; " : "";
  // Measured, then written; a formatting failure leaves the line empty, which is still written.
  const auto format = [&](char* text, size_t size) {
    return std::snprintf(text, size,
                         "PTS checker: %s: Non-monotonic successive PTS detected: %s.PTS1=%.6f, %s.PTS2=%.6f; %s%s",
                         _name.c_str(), firstKind, first, secondKind, second, same, _context.c_str());
  };
  std::string line;
  const int length = format(nullptr, 0);
  if (length > 0) {
    // The measured length leaves out the terminating zero that snprintf writes, so one more byte
    // is made and then cut off again.
    line.resize(static_cast<size_t>(length) + 1);
    format(line.data(), line.size());
    line.resize(static_cast<size_t>(length));
  }
  if (_log) _log->WriteAlways(std::string_view(line));
  return false;
}

}  // namespace media
