#pragma once
// A diagnostic for media sources: given each pair of successive media buffers that its owner
// delivers, it writes one line to the debug log whenever their presentation times do not
// increase. It changes nothing in the stream. One thread at a time.

#include <memory>
#include <string>

class IDebugLog;

namespace media {

class MediaBuffer;

class BufferPtsChecker {
 public:
  // `name` names the checker and `context` is appended to its lines (both in the log's UTF-8).
  BufferPtsChecker(const std::wstring& name, const std::wstring& context);
  virtual ~BufferPtsChecker() = default;

  // Compares what both buffers carry: two audio parts or two video parts strictly, an audio and
  // a video part (either way round) allowing equal times. False, after writing the line, when
  // the pair is out of order; true when it is in order or not comparable.
  bool Check(const MediaBuffer& previous, const MediaBuffer& next);
  // True when `second` follows `first` (strictly, or allowing equal times); a NaN on either side
  // is out of order. Otherwise writes "PTS checker: <name>: Non-monotonic successive PTS
  // detected: ..." and answers false.
  bool CheckPair(double first, double second, const char* firstKind, const char* secondKind, bool strict,
                 bool sameBuffer);

 private:
  std::string _name;
  std::string _context;
  std::shared_ptr<IDebugLog> _log;
};

}  // namespace media
