#pragma once
// The debug log: callers queue lines from any thread; one writer thread per log formats them,
// hands them to the sniffers and appends them to dated segment files in the log folder, which a
// retention worker keeps within their size and age limits. In synchronous mode (or when the
// writer thread cannot start) lines are written on the caller's thread under the queue lock.
// Lines the disk does not take (full, failing, or a file that cannot be opened) are counted,
// and the first write that succeeds again is followed by one line that says how many were lost,
// between when and when, and why; a torn last line is cut off the file again. A file is opened
// with the folders it needs made first; a file deleted under the log, or whose folder is removed
// or replaced, is noticed within a second, and the log goes on in a new file, counting as lost
// what went into the deleted one since it was last seen in place.
// Lock order: the queue lock before the sniffer lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/debug_log/debug_log_settings.h"
#include "foundation/debug_log/log_entry_queue.h"
#include "foundation/debug_log/log_line_budget.h"
#include "foundation/debug_log/log_segment_files.h"
#include "foundation/debug_log/log_write_loss.h"

class CDebugLog final : public IDebugLog {
  struct PrivateTag {};

 public:
  // A log named name (null or empty: the executable's file name) configured by its settings
  // file in appFolder (null: the executable's folder), with its writer thread running.
  static std::shared_ptr<CDebugLog> Create(const wchar_t* name = nullptr, const wchar_t* appFolder = nullptr);
  // A log configured by the record; no settings file is read. The record's folder is made
  // absolute against appFolder (null: the executable's folder).
  static std::shared_ptr<CDebugLog> CreateWithSettings(const DebugLogSettings& settings,
                                                       const wchar_t* appFolder = nullptr);

  CDebugLog(PrivateTag, DebugLogSettings settings, std::wstring appFolder);
  ~CDebugLog() override;

  using IDebugLog::Write;
  using IDebugLog::WriteAlways;

  int SetLoggingLevel(int level) override;
  int GetLoggingLevel() const override;
  int SetEntriesPerMinute(int entries) override;
  int GetEntriesPerMinute() const override;
  int GetMaxDaysKeepAlive() const override;
  bool IsLogEnabled(const std::wstring& streamId) override;
  int GetLogStreamState(const std::wstring& streamId) override;
  void ForEachLogState(const std::function<void(const std::wstring&)>& fn) override;
  bool SetLogStreamState(const std::wstring& streamId, bool on) override;
  bool GetStackDumpInDebug() const override;
  std::wstring GetSettingsFilePath() const override;
  std::wstring GetSettingsFileNotice() const override { return _settingsNotice; }

  void Write(std::wstring&& text, int level) override;
  void Write(std::wstring_view text, int level) override;
  void Write(std::string_view utf8Text, int level) override;
  void WriteStream(const wchar_t* id, const wchar_t* subId, const wchar_t* message) override;
  void WriteAlways(std::wstring&& text) override;
  void WriteAlways(std::wstring_view text) override;
  void WriteAlways(std::string_view utf8Text) override;

  void WriteDebugOutput(const std::string& utf8Text) override;
  void WriteDebugOutput(const char* utf8Text) override;
  void WriteDebugOutput(const char8_t* utf8Text) override;
  void WriteDebugOutput(const std::wstring& text) override;
  void WriteDebugOutput(const wchar_t* text, size_t length) override;
  void WriteDebugOutput(const wchar_t* text) override;

  void WriteDirect(const char* text, size_t length) override;
  void WriteDirect(const char* text) override;

  void SetSniffer(IDebugLogSniffer* sniffer) override;
  IDebugLogSniffer* GetSniffer() override;
  uint64_t AddEntrySniffer(IDebugLogEntrySniffer* sniffer) override;
  IDebugLogEntrySniffer* GetEntrySniffer(uint64_t id) override;
  void RemoveEntrySniffer(uint64_t id) override;

  void AddHeaderWriter(std::function<void()> writer) override;
  std::wstring StartNewSegment() override;
  std::wstring GetCurrentFileName() override;

  // The resolved log folder (no trailing separator), the log's name and the application folder.
  std::wstring GetLogFolder() const override { return _logFolder; }
  const std::wstring& GetLogName() const { return _settings.logName; }
  const std::wstring& GetAppFolder() const { return _appFolder; }
  // True while lines are written on the callers' threads (synchronous, or no writer thread).
  bool IsSynchronous() const { return _settings.synchronous; }

  // Test hook: the next `count` writer threads fail to start, as when the system refuses them.
  static void FailWriterThreadStartsForTest(int count);

 private:
  static std::shared_ptr<CDebugLog> Start(std::shared_ptr<CDebugLog> log);
  void Stop();

  // Queues (or, synchronous, writes) one entry stamped now, unless the minute's limit is reached.
  void Queue(std::wstring_view text, int level);
  void QueueUtf8(std::string_view text, int level);
  // Wakes the writer when it sleeps and a caller's shard now holds `queued` bytes.
  void WakeWriter(size_t queued);
  // Counts an entry of `level` stamped `time` in the minute's budget, as a line of the stream its
  // text names; false when the line is over its room.
  bool CountInMinute(int64_t time, int level, std::wstring_view text);
  bool CountInMinute(int64_t time, int level, std::string_view text);
  void WriterThread();
  void WriteEntry(const QueuedEntry& entry);
  // Hands the entry to the line sniffer and the entry sniffers.
  void SniffEntry(const QueuedEntry& entry);
  // The writer's line for the entries the full queue dropped.
  void WriteDroppedLine(uint64_t dropped);
  // Appends the entry's line in UTF-8 to the file (buffered on the writer thread).
  void WriteEntryToFile(const QueuedEntry& entry);
  void WriteLineToFile(const std::wstring& line);
  // Marks the end of a whole line in the file buffer.
  void EndLine();
  // Writes the buffered lines; once a write succeeds, says what an outage before it lost.
  void FlushFileBuffer();
  // Writes the buffered lines and empties the buffer. Lines the file did not take whole are
  // counted as lost, and a torn last line is cut off again. True when all were written.
  bool WriteBufferedLines();
  // Writes the line that says what the lines lost since the last such line were, when any were
  // lost; when it cannot be written the count is kept for the next attempt.
  void ReportLoss();
  // Opens the file again when its open failed and the next attempt is due.
  void ReopenIfDue();
  // Once a second at most: when the open file is no longer at its path, leaves it, counting
  // what it took since it was last seen there when it was deleted, and opens a new one.
  void CheckFilePlace();
  void WriteDirectLine(std::wstring_view text);
  // Counts a WriteDirect line that did not reach the file whole (any thread).
  void NoteDirectWrite(LogWriteResult result, size_t size) noexcept;
  void WriteHeader();
  void WriteFooter();
  void SetCurrentFileName(std::wstring name);
  bool PauseCleanup();
  // Under the sniffer lock: publishes whether any sniffer is set.
  void NoteSniffers();
  int StreamQuery(const std::wstring& streamId, bool reportAsIsLogEnabled);

  // Files: the writer thread (or, synchronous, the queue lock) alone calls these.
  void OpenFile();
  void CloseFile();
  void CheckRotation();
  void Rotate();
  void ScheduleCleanup();
  void CleanupFiles();
  // Moves the log into a folder of its own in the application folder when the configured one is
  // unsafe; when that one is unsafe too, nothing is written (_folderRefusal says why).
  void RefuseUnsafeLogFolder();
  // Sets the retention pass flags and wakes a Stop that waits for the pass.
  void SetCleanupState(bool queued, bool running);

  DebugLogSettings _settings;
  std::wstring _appFolder;
  std::wstring _logFolder;
  bool _segmented = true;
  std::wstring _folderRefusal;  // why the log folder may not be written; empty when it may
  std::wstring _folderNotice;   // why the log went to the application folder instead; empty if not
  std::wstring _settingsNotice;  // why the settings file could not be used; empty when it was

  std::atomic<int> _loggingLevel;
  std::atomic<int> _entriesPerMinute;

  std::mutex _snifferLock;
  IDebugLogSniffer* _sniffer = nullptr;
  std::vector<std::pair<uint64_t, IDebugLogEntrySniffer*>> _entrySniffers;
  uint64_t _nextSnifferId = 0;
  std::atomic<bool> _hasSniffers{false};  // set under _snifferLock: a sniffer of either kind is set

  // Guards the file name, the header writers and (synchronous) the writing of entries; the
  // writer sleeps on _queueChanged under it. The queue has locks of its own.
  std::mutex _queueLock;
  std::condition_variable _queueChanged;
  LogEntryQueue _queue;
  std::wstring _currentFileName;
  // The per-minute budget, shared out among the streams of lines.
  LogLineBudget _budget;
  std::vector<std::function<void()>> _headerWriters;

  std::thread _writer;
  std::atomic<bool> _writerRunning{false};
  std::atomic<bool> _stopRequested{false};
  std::atomic<bool> _stopping{false};
  std::atomic<bool> _newSegmentRequested{false};
  std::atomic<bool> _rotating{false};
  std::condition_variable _writerEnded;
  std::atomic<uint64_t> _entriesWritten{0};  // shows the owner that a draining writer progresses

  LogFile _file;
  // The file's state below is the writer thread's (synchronous: the queue lock holder's).
  std::string _fileBuffer;       // lines not yet written (synchronous: the one being written)
  std::vector<size_t> _lineEnds;  // where each line in _fileBuffer ends
  std::wstring _lastPath;        // the file last opened, or tried
  uint32_t _openError = 0;       // why that open failed; 0 when it did not
  uint64_t _nextOpenAttempt = 0;  // performance-counter ticks
  uint64_t _nextPlaceCheck = 0;   // the same: when the open file is looked for at its path again
  // The lines written to the open file since it was last seen at its path: lost with it when
  // it is found deleted.
  LogWriteLoss _sinceCheck;
  // Lines the disk did not take since the last loss line, and the tally being reported.
  LogWriteLoss _loss;
  LogWriteLoss _reportedLoss;
  std::wstring _lossText;
  // Lines WriteDirect could not write whole: any thread adds, the writer takes them over.
  std::atomic<uint64_t> _directLostLines{0};
  std::atomic<uint64_t> _directLostBytes{0};
  std::atomic<uint32_t> _directLostError{0};
  std::atomic<bool> _directTorn{false};  // a direct write ended inside its line
  // Written entries reuse these (writer thread, or the queue lock when synchronous).
  std::wstring _lineScratch;
  LogEntry _sniffedEntry;
  // How the writer sleeps on _queueChanged, and so what wakes it: set by the writer under the
  // queue lock, taken back to Awake by the one caller that wakes it.
  enum class WriterWait : uint8_t { Awake, Lingering, Idle };
  std::atomic<WriterWait> _writerWait{WriterWait::Awake};

  // The retention pass runs as a work item that holds the log alive; the owner's Stop waits
  // for it and wakes it from its pauses.
  std::weak_ptr<CDebugLog> _self;
  std::atomic<bool> _cleanupQueued{false};
  std::atomic<bool> _cleanupRunning{false};
  std::mutex _pauseLock;
  std::condition_variable _pauseWake;
  std::condition_variable _cleanupEnded;  // with _pauseLock: the retention pass is neither queued nor running

  mutable std::shared_mutex _streamsLock;
  LogStreamTable _streams;
  std::mutex _queriedLock;
  std::set<std::wstring> _queried;
};
