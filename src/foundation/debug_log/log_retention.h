#pragma once
// The retention pass of a debug log: deletes the oldest log files while their total size is over
// the limit, then those dated more than the kept number of days ago. Runs on a work-item thread.

#include <cstdint>
#include <functional>
#include <string>

struct LogRetentionSettings {
  std::wstring folder;
  std::wstring name;
  bool useFilesFilter = true;  // consider only files named like this log's segments
  uint64_t totalBytesLimit = 0;     // 0: no size pass
  uint32_t maxDaysKeepAlive = 0;    // 0: no age pass
};

// The regular expression that a segment file name of the log matches (letter case ignored); the
// name is escaped, so its own characters match only themselves.
std::wstring MakeRetentionPattern(const std::wstring& name);

// Runs one pass over the folder. Both passes go oldest first, always keep the newest file, stop
// at the first file they may not delete, and never delete openFile() (the file being written).
// stopping() ends the pass between deletions; pause() sleeps after each deletion and returns
// false when the pass should end instead.
void RunRetentionPass(const LogRetentionSettings& settings, int64_t nowTicks, const std::function<bool()>& stopping,
                      const std::function<bool()>& pause, const std::function<std::wstring()>& openFile);
