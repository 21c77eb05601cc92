#pragma once
// The parameters of a debug log: the record from which a separately configured log (the
// operation log) is built, and the reading of a log's settings file
// "<app folder>/<name>.log_settings.json", which is written with the defaults when missing.
// Loading runs on the constructing thread before the log is shared.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct DebugLogSettings {
  std::wstring logFolder;  // made absolute against the application folder
  std::wstring logName;    // empty: the executable's file name
  uint64_t LogSegmentSize = 1048576;  // 0: one single file
  uint64_t TotalBytesLimit = 31457280;
  uint32_t MaxDaysKeepAlive = 30;
  int32_t LoggingLevel = 2;
  bool TimeLogging = true;
  bool ThreadIdLogging = true;
  bool UseFilesFilter = true;
  uint32_t EntriesPerMinute = 10000;  // 0: no limit
  bool WriteToDisk = true;
  bool StackDumpInDebug = false;
  std::function<void()> headerWriter;                // runs at the end of every file's header
  std::function<std::wstring()> headerTextProvider;  // one more header line when not empty
  std::function<std::wstring()> footerTextProvider;  // one line before the end line
  bool synchronous = false;  // write on the caller's thread, no writer thread
  bool rotateAfterWrite = true;
};

// The log-stream table: stream id to on/off.
using LogStreamTable = std::map<std::wstring, bool>;

// The settings file's path: application folder, "/", the name and ".log_settings.json".
std::wstring MakeSettingsFilePath(const std::wstring& appFolder, const std::wstring& name);

// The system's temporary folder with a trailing separator ($TMPDIR, else "/tmp/").
std::wstring GetTempFolderPath();

// A folder made absolute: empty or "." is the application folder; a path beginning with "/"
// stays; any other text is taken below the application folder. One trailing separator is dropped.
std::wstring ResolveLogFolder(std::wstring folder, const std::wstring& appFolder);

// Writes the default settings file (one JSON object, UTF-8, no byte-order mark). False when it
// cannot be written; nothing is reported.
bool WriteDefaultSettingsFile(const std::wstring& path, const LogStreamTable& streams);

// The line that says an existing settings file cannot be used and why: "Log settings file
// '<path>' cannot be used: <reason>; the default settings apply and the file is left as it is".
std::wstring SettingsFileNotice(const std::wstring& path, const std::wstring& reason);

// Reads the settings file into settings (folder, parameters) and streams, writing the default
// file first when there is none (or it is empty). The log folder (LogFolderPath + "/" + name +
// ".logs") is made absolute and created (one level). When the default file cannot be written
// and read back, settings keep their values and the folder stays empty. A file that is there
// but cannot be used (it cannot be read, is larger than kMaxSettingsFileBytes, is not a regular
// file, is not JSON or holds no JSON object) gives the defaults, is left as it is, and its
// SettingsFileNotice is returned; otherwise the result is empty. Mistyped values take their
// defaults silently.
[[nodiscard]] std::wstring LoadSettingsFile(const std::wstring& path, const std::wstring& appFolder,
                                            DebugLogSettings& settings, LogStreamTable& streams);
