#include "foundation/debug_log/c_debug_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <system_error>

#include "foundation/build_info.h"
#include "foundation/debug_log/log_line_format.h"
#include "foundation/debug_log/log_retention.h"
#include "foundation/environment/module_names.h"
#include "foundation/fs/file_place.h"
#include "foundation/fs/files/make_folders.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "foundation/text/utf8.h"
#include "foundation/threads/thread_id.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/threads/work_item.h"
#include "foundation/time/clock.h"
#include "platform/win32_error.h"

namespace {

constexpr int kSegmentNameAttempts = 1000;
// Continuation lines start under the message column of a line with both prefixes.
constexpr size_t kMessageColumn = 37;
// A stuck writer (a sniffer that never returns, a hung disk) must not hold its owner forever:
// the owner waits this long without progress, then leaves the thread to finish on its own.
constexpr auto kWriterStallLimit = std::chrono::seconds(10);
constexpr auto kCleanupWaitLimit = std::chrono::seconds(10);
constexpr auto kRetentionPause = std::chrono::milliseconds(100);
constexpr auto kWriterLinger = std::chrono::milliseconds(1);
constexpr auto kWriterIdleWait = std::chrono::seconds(1);
constexpr auto kTrimInterval = std::chrono::seconds(1);
// A lingering writer is woken early once this much is queued, so that a burst is written in
// batches whose blocks are still in the cache when they are used again.
constexpr size_t kWakeBytes = 32 * 1024;
// The writer gathers the lines of one batch into one write call, at most this many bytes.
constexpr size_t kFileBufferLimit = 64 * 1024;
// A log file that could not be opened is tried again at most this often, and the open file is
// looked for at its path as often.
constexpr uint64_t kReopenTicks = foundation::kTicksPerSecond;
constexpr uint64_t kPlaceCheckTicks = foundation::kTicksPerSecond;
// The line ends of one batch, kept from batch to batch.
constexpr size_t kLineEndsReserve = 1024;
// Header lines 6 to 13 are cut to this many characters.
constexpr size_t kHeaderValueLineLimit = 511;
// Direct lines up to this size are built on the stack: the crash path should not allocate.
constexpr size_t kDirectStackLine = 1024;
// A UTF-8 line of up to this many bytes that is not ASCII is decoded on the caller's stack (4 KiB).
constexpr size_t kStackDecodeBytes = 1024;

std::atomic<int> g_failWriterStarts{0};

bool ConsumeWriterStartFailure() {
  int pending = g_failWriterStarts.load();
  while (pending > 0) {
    if (g_failWriterStarts.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

std::wstring ExecutableFolder() { return GetParentFolder(GetModuleFileNamePart(true, true)); }

std::wstring AppFolderOrDefault(const wchar_t* appFolder) {
  std::wstring folder = appFolder != nullptr ? std::wstring(appFolder) : ExecutableFolder();
  if (folder.size() > 1) RemoveTrailingSeparator(folder);
  return folder;
}

std::wstring NameOrDefault(std::wstring name) {
  return name.empty() ? GetModuleFileNamePart(false, true) : name;
}

std::wstring HeaderValueLine(const wchar_t* label, const std::wstring& value) {
  std::wstring line = label + value;
  if (line.size() > kHeaderValueLineLimit) line.resize(kHeaderValueLineLimit);
  return line;
}

std::wstring HeaderNumberLine(const wchar_t* label, uint64_t value) {
  return HeaderValueLine(label, std::to_wstring(value));
}

}  // namespace

void CDebugLog::FailWriterThreadStartsForTest(int count) { g_failWriterStarts.store(count); }

std::shared_ptr<CDebugLog> CDebugLog::Create(const wchar_t* name, const wchar_t* appFolder) {
  DebugLogSettings settings;
  settings.logName = NameOrDefault(name != nullptr ? std::wstring(name) : std::wstring());
  std::wstring folder = AppFolderOrDefault(appFolder);
  LogStreamTable streams;
  std::wstring notice = LoadSettingsFile(MakeSettingsFilePath(folder, settings.logName), folder, settings, streams);
  settings.synchronous = false;
  settings.rotateAfterWrite = true;
  auto log = std::make_shared<CDebugLog>(PrivateTag{}, std::move(settings), std::move(folder));
  log->_streams = std::move(streams);
  log->_settingsNotice = std::move(notice);
  return Start(std::move(log));
}

std::shared_ptr<CDebugLog> CDebugLog::CreateWithSettings(const DebugLogSettings& record, const wchar_t* appFolder) {
  DebugLogSettings settings = record;
  settings.logName = NameOrDefault(settings.logName);
  std::wstring folder = AppFolderOrDefault(appFolder);
  settings.logFolder = ResolveLogFolder(settings.logFolder, folder);
  if (!settings.synchronous) settings.rotateAfterWrite = true;
  auto log = std::make_shared<CDebugLog>(PrivateTag{}, std::move(settings), std::move(folder));
  return Start(std::move(log));
}

CDebugLog::CDebugLog(PrivateTag, DebugLogSettings settings, std::wstring appFolder)
    : _settings(std::move(settings)),
      _appFolder(std::move(appFolder)),
      _logFolder(_settings.logFolder),
      _segmented(_settings.LogSegmentSize != 0),
      _loggingLevel(_settings.LoggingLevel),
      _entriesPerMinute(static_cast<int>(_settings.EntriesPerMinute)) {
  LineSeparator = L"\r\n" + std::wstring(kMessageColumn, L' ');
  if (!_logFolder.empty()) {
    NormalizePath(_logFolder);
    if (_logFolder.size() > 1) RemoveTrailingSeparator(_logFolder);
  }
  if (_settings.headerWriter) _headerWriters.push_back(_settings.headerWriter);
  _lineEnds.reserve(kLineEndsReserve);
  if (_settings.WriteToDisk) RefuseUnsafeLogFolder();
}

void CDebugLog::RefuseUnsafeLogFolder() {
  const std::wstring refusal = CheckLogFolderSafety(_logFolder);
  if (refusal.empty()) return;
  // A folder of the log's own in the application folder, never the application folder itself:
  // the retention pass may delete every file of the log folder.
  std::wstring fallback = _appFolder;
  NormalizePath(fallback);
  fallback = WithTrailingSeparator(std::move(fallback)) + _settings.logName + L".logs";
  {
    fs::ScopedFSUser user;
    fs::GetFS().CreateDirectory(fallback);  // an existing folder is fine
  }
  struct stat st {};
  const bool made = stat(WideToUtf8(fallback).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!made || fallback == _logFolder || !CheckLogFolderSafety(fallback).empty()) {
    _folderRefusal = refusal;
    return;
  }
  _folderNotice = refusal + L"; they go to the application folder's \"" + fallback + L"\"";
  _logFolder = std::move(fallback);
}

std::shared_ptr<CDebugLog> CDebugLog::Start(std::shared_ptr<CDebugLog> log) {
  CDebugLog* p = log.get();
  p->_self = log;
  bool fellBack = false;
  if (!p->_settings.synchronous) {
    p->_writerRunning = true;
    bool started = false;
    if (!ConsumeWriterStartFailure()) {
      try {
        p->_writer = os::StartThread("debug log", [log] { log->WriterThread(); });
        started = true;
      } catch (const std::system_error&) {
      }
    }
    if (!started) {
      // Nothing would drain a queue: write on the callers' threads instead.
      p->_writerRunning = false;
      p->_settings.synchronous = true;
      p->_settings.rotateAfterWrite = true;
      fellBack = true;
    }
  }
  if (p->_settings.synchronous && p->_settings.WriteToDisk) {
    std::lock_guard<std::mutex> guard(p->_queueLock);
    p->OpenFile();
    if (fellBack) p->ScheduleCleanup();
  }
  if (!p->_folderRefusal.empty()) p->WriteAlways(std::wstring_view(p->_folderRefusal));
  if (!p->_folderNotice.empty()) p->WriteAlways(std::wstring_view(p->_folderNotice));
  if (!p->_settingsNotice.empty()) p->Write(std::wstring_view(p->_settingsNotice), 0);
  if (fellBack) {
    p->WriteAlways(std::wstring_view(L"Debug log writer thread could not be started; lines are written directly"));
  }
  // The owners' pointer stops the log when the last of them goes; the writer thread and a
  // retention pass keep the object itself alive until they have ended.
  return std::shared_ptr<CDebugLog>(p, [log](CDebugLog* q) mutable {
    q->Stop();
    log.reset();
  });
}

CDebugLog::~CDebugLog() {
  if (_writer.joinable()) _writer.detach();  // only when Stop gave up on a stuck writer
}

void CDebugLog::Stop() {
  _stopping = true;
  {
    std::lock_guard<std::mutex> guard(_pauseLock);
    _pauseWake.notify_all();
  }
  if (_writer.joinable()) {
    std::unique_lock<std::mutex> lock(_queueLock);
    _stopRequested = true;
    _queueChanged.notify_all();
    uint64_t written = _entriesWritten.load();
    for (;;) {
      if (_writerEnded.wait_for(lock, kWriterStallLimit, [this] { return !_writerRunning.load(); })) break;
      if (_entriesWritten.load() == written) break;  // no progress: the writer is stuck
      written = _entriesWritten.load();
    }
    const bool ended = !_writerRunning.load();
    lock.unlock();
    if (ended) {
      _writer.join();
    } else {
      _writer.detach();
    }
  } else if (_settings.WriteToDisk) {
    std::lock_guard<std::mutex> guard(_queueLock);
    CloseFile();
  }
  std::unique_lock<std::mutex> lock(_pauseLock);
  _cleanupEnded.wait_for(lock, kCleanupWaitLimit, [this] { return !_cleanupQueued && !_cleanupRunning; });
}

void CDebugLog::SetCleanupState(bool queued, bool running) {
  {
    std::lock_guard<std::mutex> guard(_pauseLock);
    _cleanupQueued = queued;
    _cleanupRunning = running;
  }
  _cleanupEnded.notify_all();
}

int CDebugLog::SetLoggingLevel(int level) { return _loggingLevel.exchange(level); }

int CDebugLog::GetLoggingLevel() const { return _loggingLevel.load(); }

int CDebugLog::SetEntriesPerMinute(int entries) {
  const int previous = _entriesPerMinute.exchange(entries);
  if (entries != 0) _budget.Restart(GetWallTime100ns());
  return previous;
}

int CDebugLog::GetEntriesPerMinute() const { return _entriesPerMinute.load(); }

int CDebugLog::GetMaxDaysKeepAlive() const { return static_cast<int>(_settings.MaxDaysKeepAlive); }

bool CDebugLog::GetStackDumpInDebug() const { return _settings.StackDumpInDebug; }

std::wstring CDebugLog::GetSettingsFilePath() const { return MakeSettingsFilePath(_appFolder, _settings.logName); }

bool CDebugLog::IsLogEnabled(const std::wstring& streamId) { return StreamQuery(streamId, true) == 2; }

int CDebugLog::GetLogStreamState(const std::wstring& streamId) { return StreamQuery(streamId, false); }

int CDebugLog::StreamQuery(const std::wstring& streamId, bool reportAsIsLogEnabled) {
  int state = 0;
  {
    std::shared_lock<std::shared_mutex> guard(_streamsLock);
    const auto it = _streams.find(streamId);
    if (it != _streams.end()) state = it->second ? 2 : 1;
  }
  bool first;
  {
    std::lock_guard<std::mutex> guard(_queriedLock);
    first = _queried.insert(streamId).second;
  }
  if (first) {
    const wchar_t* onOff = state == 2 ? L"ON" : L"OFF";
    std::wstring line;
    if (reportAsIsLogEnabled) {
      line = L"IsLogEnabled() check for log-id = \"" + streamId + L"\"; logging is " + onOff;
    } else if (state == 0) {
      line = L"GetLogStreamState() check for log-id = \"" + streamId + L"\"; not found in log_settings; logging is not set";
    } else {
      line = L"GetLogStreamState() check for log-id = \"" + streamId + L"\"; found in log_settings; logging is " + onOff;
    }
    WriteAlways(std::move(line));
  }
  return state;
}

void CDebugLog::ForEachLogState(const std::function<void(const std::wstring&)>& fn) {
  std::lock_guard<std::mutex> guard(_queriedLock);
  for (const std::wstring& id : _queried) fn(id);
}

bool CDebugLog::SetLogStreamState(const std::wstring& streamId, bool on) {
  std::unique_lock<std::shared_mutex> guard(_streamsLock);
  const auto [it, inserted] = _streams.try_emplace(streamId, on);
  if (inserted) return false;
  const bool previous = it->second;
  it->second = on;
  return previous;
}

void CDebugLog::Write(std::wstring&& text, int level) {
  if (level > _loggingLevel.load(std::memory_order_relaxed)) return;
  Queue(text, level);
}

void CDebugLog::Write(std::wstring_view text, int level) {
  if (level > _loggingLevel.load(std::memory_order_relaxed)) return;
  Queue(text, level);
}

void CDebugLog::Write(std::string_view utf8Text, int level) {
  if (level > _loggingLevel.load(std::memory_order_relaxed)) return;
  QueueUtf8(utf8Text, level);
}

void CDebugLog::WriteStream(const wchar_t* id, const wchar_t* subId, const wchar_t* message) {
  WriteAlways(FormatWString(L"ID=%ls SUB_ID=%ls MSG=%ls", id, subId, message));
}

void CDebugLog::WriteAlways(std::wstring&& text) { Queue(text, -1); }

void CDebugLog::WriteAlways(std::wstring_view text) { Queue(text, -1); }

void CDebugLog::WriteAlways(std::string_view utf8Text) { QueueUtf8(utf8Text, -1); }

void CDebugLog::Queue(std::wstring_view text, int level) {
  const int64_t time = GetWallTime100ns();
  if (!CountInMinute(time, level, text)) return;
  const uint32_t threadId = CurrentThreadId();
  if (_settings.synchronous) {
    std::lock_guard<std::mutex> guard(_queueLock);
    WriteEntry(QueuedEntry{time, threadId, level, text, {}});
    return;
  }
  // The text is copied into the queue's blocks: no allocation, and a moved-in string is freed
  // by its own thread.
  WakeWriter(_queue.Push(time, threadId, level, text));
}

void CDebugLog::QueueUtf8(std::string_view text, int level) {
  if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // A line of an audio thread that names something in other letters is decoded on the stack;
    // only a longer text takes the heap.
    wchar_t wide[kStackDecodeBytes];
    if (text.size() <= std::size(wide)) {
      Queue(std::wstring_view(wide, Utf8ToWideInto(text, wide)), level);
    } else {
      Queue(Utf8ToWide(text), level);
    }
    return;
  }
  // ASCII, as the lines that audio threads build in fixed storage: queued as it stands, with
  // no conversion and no allocation.
  const int64_t time = GetWallTime100ns();
  if (!CountInMinute(time, level, text)) return;
  const uint32_t threadId = CurrentThreadId();
  if (_settings.synchronous) {
    std::lock_guard<std::mutex> guard(_queueLock);
    WriteEntry(QueuedEntry{time, threadId, level, {}, text});
    return;
  }
  WakeWriter(_queue.PushAscii(time, threadId, level, text));
}

void CDebugLog::WakeWriter(size_t queued) {
  // The queue's count and the writer's sleep state are stored and read back crosswise, all
  // sequentially consistent: either the writer sees this entry before it sleeps, or this caller
  // sees the writer asleep.
  const WriterWait wait = _writerWait.load(std::memory_order_seq_cst);
  if (wait == WriterWait::Awake || (wait == WriterWait::Lingering && queued < kWakeBytes)) return;
  if (_writerWait.exchange(WriterWait::Awake) == WriterWait::Awake) return;  // one signal per sleep
  // Under the lock the writer is either waiting or has not yet looked at the queue.
  std::lock_guard<std::mutex> guard(_queueLock);
  _queueChanged.notify_one();
}

bool CDebugLog::CountInMinute(int64_t time, int level, std::wstring_view text) {
  const auto limit = static_cast<uint32_t>(_entriesPerMinute.load(std::memory_order_relaxed));
  return limit == 0 || _budget.Admit(limit, time, level, LogLineBudget::StreamSlot(text));
}

bool CDebugLog::CountInMinute(int64_t time, int level, std::string_view text) {
  const auto limit = static_cast<uint32_t>(_entriesPerMinute.load(std::memory_order_relaxed));
  return limit == 0 || _budget.Admit(limit, time, level, LogLineBudget::StreamSlot(text));
}

// The debugger channel has no reader here; every form discards its text.
void CDebugLog::WriteDebugOutput(const std::string& utf8Text) { WriteDebugOutput(Utf8ToWide(utf8Text)); }

void CDebugLog::WriteDebugOutput(const char* utf8Text) {
  if (utf8Text != nullptr) WriteDebugOutput(Utf8ToWide(utf8Text));
}

void CDebugLog::WriteDebugOutput(const char8_t* utf8Text) {
  if (utf8Text != nullptr) WriteDebugOutput(reinterpret_cast<const char*>(utf8Text));
}

void CDebugLog::WriteDebugOutput(const std::wstring& text) { WriteDebugOutput(text.c_str(), text.size()); }

void CDebugLog::WriteDebugOutput(const wchar_t* text, size_t length) {
  (void)text;
  (void)length;
}

void CDebugLog::WriteDebugOutput(const wchar_t* text) {
  if (text != nullptr) WriteDebugOutput(text, std::wcslen(text));
}

void CDebugLog::WriteDirect(const char* text, size_t length) {
  if (text == nullptr || !_file.IsOpen() || !_file.CanWriteDirect()) return;
  char prefix[kLogPrefixMaxLength];
  const size_t prefixLength = FormatDirectPrefixA(prefix, GetWallTime100ns(), CurrentThreadId(),
                                                  _settings.TimeLogging, _settings.ThreadIdLogging);
  const size_t total = prefixLength + length + 2;
  if (total <= kDirectStackLine) {
    char line[kDirectStackLine];
    std::memcpy(line, prefix, prefixLength);
    std::memcpy(line + prefixLength, text, length);
    std::memcpy(line + prefixLength + length, "\r\n", 2);
    NoteDirectWrite(_file.WriteDirectBytes(line, total), total);
    return;
  }
  std::string line;
  line.reserve(total);
  line.append(prefix, prefixLength).append(text, length).append("\r\n");
  NoteDirectWrite(_file.WriteDirectBytes(line.data(), line.size()), line.size());
}

void CDebugLog::NoteDirectWrite(LogWriteResult result, size_t size) noexcept {
  if (result.error == 0) return;
  // Without a lock or an allocation: the writer thread reports these with its own losses.
  _directLostLines.fetch_add(1, std::memory_order_relaxed);
  _directLostBytes.fetch_add(size, std::memory_order_relaxed);
  _directLostError.store(result.error, std::memory_order_relaxed);
  if (result.written != 0) _directTorn.store(true, std::memory_order_release);
}

void CDebugLog::WriteDirect(const char* text) {
  if (text != nullptr) WriteDirect(text, std::strlen(text));
}

void CDebugLog::SetSniffer(IDebugLogSniffer* sniffer) {
  std::lock_guard<std::mutex> guard(_snifferLock);
  _sniffer = sniffer;
  NoteSniffers();
}

IDebugLogSniffer* CDebugLog::GetSniffer() {
  std::lock_guard<std::mutex> guard(_snifferLock);
  return _sniffer;
}

uint64_t CDebugLog::AddEntrySniffer(IDebugLogEntrySniffer* sniffer) {
  std::lock_guard<std::mutex> guard(_snifferLock);
  const uint64_t id = _nextSnifferId++;
  _entrySniffers.emplace_back(id, sniffer);
  NoteSniffers();
  return id;
}

IDebugLogEntrySniffer* CDebugLog::GetEntrySniffer(uint64_t id) {
  std::lock_guard<std::mutex> guard(_snifferLock);
  for (const auto& [entryId, sniffer] : _entrySniffers) {
    if (entryId == id) return sniffer;
  }
  return nullptr;
}

void CDebugLog::RemoveEntrySniffer(uint64_t id) {
  std::lock_guard<std::mutex> guard(_snifferLock);
  for (auto it = _entrySniffers.begin(); it != _entrySniffers.end(); ++it) {
    if (it->first == id) {
      _entrySniffers.erase(it);
      NoteSniffers();
      return;
    }
  }
}

void CDebugLog::NoteSniffers() {
  _hasSniffers.store(_sniffer != nullptr || !_entrySniffers.empty(), std::memory_order_release);
}

void CDebugLog::AddHeaderWriter(std::function<void()> writer) {
  if (!writer) return;
  std::lock_guard<std::mutex> guard(_queueLock);
  _headerWriters.push_back(std::move(writer));
}

std::wstring CDebugLog::StartNewSegment() {
  std::wstring name;
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(_queueLock);
    name = _currentFileName;
    if (!_newSegmentRequested.exchange(true)) wake = true;
  }
  if (wake) _queueChanged.notify_all();
  return name;
}

std::wstring CDebugLog::GetCurrentFileName() {
  std::lock_guard<std::mutex> guard(_queueLock);
  return _currentFileName;
}

void CDebugLog::WriterThread() {
  _writerRunning = true;
  if (_settings.WriteToDisk) {
    OpenFile();
    ScheduleCleanup();
  }
  LogEntryQueue::Batch batch;
  auto lastTrim = std::chrono::steady_clock::now();
  size_t blocksSinceTrim = 0;
  std::unique_lock<std::mutex> lock(_queueLock, std::defer_lock);
  for (;;) {
    // One batch a round: a writer that took the lines as they came would take the callers'
    // shard locks for every few lines.
    const bool taken = !_queue.Empty();
    if (taken) blocksSinceTrim += _queue.TakeAll(batch);
    if (_settings.WriteToDisk) {
      // Also when no lines come: the idle wake-up. After the batch is taken, so that a line
      // queued once a look at the file was due is written only after that look.
      CheckFilePlace();
      ReopenIfDue();
    }
    bool wrote = false;
    if (taken) {
      batch.ForEach([this](const QueuedEntry& entry) { WriteEntry(entry); });
      _queue.Recycle(batch);
      wrote = true;
    }
    if (const uint64_t dropped = _queue.TakeDropped(); dropped != 0) WriteDroppedLine(dropped);
    if (wrote) FlushFileBuffer();
    if (!wrote) {
      // Blocks kept through a burst are freed when the writer finds nothing to write, at most
      // once a second and only beyond what the last second's lines took: freeing interrupts
      // every thread of the process. Outside the queue lock, which a caller may take to wake
      // the writer.
      const auto now = std::chrono::steady_clock::now();
      if (now - lastTrim >= kTrimInterval) {
        _queue.TrimSpare(blocksSinceTrim);
        lastTrim = now;
        blocksSinceTrim = 0;
      }
    }
    lock.lock();
    if (!_stopRequested && !_newSegmentRequested) {
      // After a batch the writer lingers a moment, woken early only once a shard holds a full
      // batch: under a stream of lines the callers then append without waking it for every
      // line. Idle, it sleeps up to a second and the first line wakes it.
      _writerWait.store(wrote ? WriterWait::Lingering : WriterWait::Idle, std::memory_order_seq_cst);
      if (wrote) {
        _queueChanged.wait_for(lock, kWriterLinger);
      } else if (_queue.Empty()) {
        _queueChanged.wait_for(lock, kWriterIdleWait);
      }
      _writerWait.store(WriterWait::Awake, std::memory_order_relaxed);
    }
    if (_newSegmentRequested && !_rotating && _settings.WriteToDisk) {
      // Rotation runs unlocked: header writers may queue lines of their own.
      lock.unlock();
      Rotate();
      lock.lock();
    } else {
      _newSegmentRequested = false;
    }
    if (_stopRequested && _queue.Empty()) break;
    lock.unlock();
  }
  lock.unlock();
  if (_settings.WriteToDisk) CloseFile();
  lock.lock();
  _writerRunning = false;
  _writerEnded.notify_all();
}

void CDebugLog::WriteEntry(const QueuedEntry& entry) {
  SniffEntry(entry);
  _entriesWritten.fetch_add(1, std::memory_order_relaxed);
  if (!_settings.WriteToDisk) return;
  if (_settings.synchronous) CheckFilePlace();  // the writer thread looks between its batches
  ReopenIfDue();
  if (!_settings.rotateAfterWrite) CheckRotation();
  WriteEntryToFile(entry);
  if (_settings.rotateAfterWrite) CheckRotation();
}

void CDebugLog::SniffEntry(const QueuedEntry& entry) {
  // Without sniffers (the common case) the sniffer lock is not taken for every line; a sniffer
  // set meanwhile gets the lines from the next one on.
  if (_hasSniffers.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(_snifferLock);
    if (_sniffer != nullptr) {
      FormatQueuedLine(_lineScratch, entry, _settings.TimeLogging, _settings.ThreadIdLogging);
      _sniffer->OnLine(_lineScratch);
    }
    if (!_entrySniffers.empty()) {
      _sniffedEntry.time = entry.time;
      _sniffedEntry.thread_id = entry.thread_id;
      entry.TextInto(_sniffedEntry.text);
      _sniffedEntry.level = entry.level;
      for (const auto& [id, sniffer] : _entrySniffers) sniffer->OnEntry(_sniffedEntry);
    }
  }
}

void CDebugLog::WriteDroppedLine(uint64_t dropped) {
  const std::wstring text = L"Debug log: " + std::to_wstring(dropped) + L" lines dropped, the log's queue was full";
  WriteEntry(QueuedEntry{GetWallTime100ns(), CurrentThreadId(), -1, text, {}});
  FlushFileBuffer();
}

void CDebugLog::WriteEntryToFile(const QueuedEntry& entry) {
  // A file that failed to open loses the line (counted); a refused folder wants none.
  if (!_file.IsOpen() && _openError == 0) return;
  AppendQueuedLineUtf8(_fileBuffer, entry, _settings.TimeLogging, _settings.ThreadIdLogging);
  EndLine();
  if (_settings.synchronous || _fileBuffer.size() >= kFileBufferLimit) FlushFileBuffer();
}

void CDebugLog::WriteLineToFile(const std::wstring& line) {
  if (!_file.IsOpen() && _openError == 0) return;
  AppendWideAsUtf8(_fileBuffer, line);  // a line UTF-8 cannot carry is left out
  EndLine();
  if (_settings.synchronous || _fileBuffer.size() >= kFileBufferLimit) FlushFileBuffer();
}

void CDebugLog::EndLine() {
  if (_fileBuffer.size() > (_lineEnds.empty() ? 0 : _lineEnds.back())) _lineEnds.push_back(_fileBuffer.size());
}

void CDebugLog::FlushFileBuffer() {
  if (_fileBuffer.empty()) return;
  if (WriteBufferedLines()) ReportLoss();
}

bool CDebugLog::WriteBufferedLines() {
  if (_fileBuffer.empty()) return true;
  LogWriteResult result;
  if (_file.IsOpen()) {
    if (_directTorn.exchange(false, std::memory_order_acquire)) _file.MarkTorn();
    result = _file.WriteBytes(_fileBuffer.data(), _fileBuffer.size());
  } else {
    result.error = _openError != 0 ? _openError : platform::kErrorInvalidHandle;
  }
  // The lines that reached the file whole stay; on a failure the rest are lost, a torn one
  // included, and the file is cut back to the end of the last whole line so that the next
  // starts a line.
  const auto lost = std::upper_bound(_lineEnds.begin(), _lineEnds.end(), result.written);
  const size_t kept = lost == _lineEnds.begin() ? 0 : *(lost - 1);
  const int64_t now = GetWallTime100ns();
  _sinceCheck.Add(static_cast<uint64_t>(lost - _lineEnds.begin()), kept, 0, now, _lastPath);
  if (result.error != 0) {
    if (result.written > kept) _file.CutBack(result.written - kept);
    _loss.Add(static_cast<uint64_t>(_lineEnds.end() - lost), _fileBuffer.size() - kept, result.error, now,
              _lastPath);
  }
  _fileBuffer.clear();
  _lineEnds.clear();
  return result.error == 0;
}

void CDebugLog::ReportLoss() {
  if (const uint64_t lines = _directLostLines.exchange(0, std::memory_order_relaxed); lines != 0) {
    _loss.Add(lines, _directLostBytes.exchange(0, std::memory_order_relaxed),
              _directLostError.load(std::memory_order_relaxed), GetWallTime100ns(), _lastPath);
  }
  if (_loss.Empty() || !_fileBuffer.empty()) return;
  std::swap(_reportedLoss, _loss);
  _loss.Clear();
  FormatWriteLossText(_lossText, _reportedLoss);
  const QueuedEntry entry{GetWallTime100ns(), CurrentThreadId(), -1, _lossText, {}};
  SniffEntry(entry);
  AppendQueuedLineUtf8(_fileBuffer, entry, _settings.TimeLogging, _settings.ThreadIdLogging);
  EndLine();
  // Not said: the count stays, with this line among the lost.
  if (!WriteBufferedLines()) _loss.Prepend(_reportedLoss);
}

void CDebugLog::ReopenIfDue() {
  if (_openError == 0 || _file.IsOpen() || _rotating || !_folderRefusal.empty()) return;
  if (foundation::CurrentClock().PerfCounter() < _nextOpenAttempt) return;
  OpenFile();
  if (_file.IsOpen()) ScheduleCleanup();
}

void CDebugLog::CheckFilePlace() {
  if (!_file.IsOpen() || _rotating) return;
  const uint64_t now = foundation::CurrentClock().PerfCounter();
  if (now < _nextPlaceCheck) return;
  _nextPlaceCheck = now + kPlaceCheckTicks;
  const fs::FilePlace place = _file.Locate();
  if (place != fs::FilePlace::InPlace) {
    // Nothing more goes into the old file, not even its footer: deleted, nobody would read it;
    // moved, it already holds every line up to here.
    if (place == fs::FilePlace::Deleted) {
      _sinceCheck.error = platform::kErrorFileNotFound;
      _loss.Prepend(_sinceCheck);
    }
    _rotating = true;
    _file.Close();
    SetCurrentFileName(std::wstring());
    OpenFile();
    ScheduleCleanup();
    _rotating = false;
  }
  _sinceCheck.Clear();
}

void CDebugLog::WriteDirectLine(std::wstring_view text) {
  const std::wstring line = FormatDirectLine(text, GetWallTime100ns(), CurrentThreadId(), _settings.TimeLogging,
                                             _settings.ThreadIdLogging);
  WriteLineToFile(line);
}

void CDebugLog::SetCurrentFileName(std::wstring name) {
  if (_settings.synchronous) {  // the caller holds the queue lock
    _currentFileName = std::move(name);
    return;
  }
  std::lock_guard<std::mutex> guard(_queueLock);
  _currentFileName = std::move(name);
}

void CDebugLog::OpenFile() {
  if (!_folderRefusal.empty()) return;
  // The folder, deleted while the log ran, is made again; an entry in its way that is not a
  // folder stays, and so does the failure until somebody clears it. A folder somebody else made
  // in its place is refused as one would be at the start.
  uint32_t folderError = fs::MakeFolders(_logFolder);
  if (folderError == 0 && !CheckLogFolderSafety(_logFolder).empty()) folderError = platform::kErrorAccessDenied;
  // Two segments opened within one millisecond (or a clock set back) would share a name: the
  // later one takes the next free millisecond rather than emptying the earlier one.
  int64_t stamp = GetWallTime100ns();
  for (int attempt = 0; attempt < kSegmentNameAttempts;
       ++attempt, stamp += foundation::kWallTicksPerMillisecond) {
    std::wstring path = MakeLogFilePath(_logFolder, _settings.logName, _segmented, stamp);
    _openError = folderError != 0 ? folderError : _file.Open(path, _segmented);
    if (_openError == platform::kErrorFileExists && _segmented) continue;
    _lastPath.assign(path);
    if (_openError != 0) break;
    _sinceCheck.Clear();
    _nextPlaceCheck = foundation::CurrentClock().PerfCounter() + kPlaceCheckTicks;
    SetCurrentFileName(std::move(path));
    WriteHeader();
    return;
  }
  // Lines meanwhile are counted as lost, and the file is tried again now and then.
  _nextOpenAttempt = foundation::CurrentClock().PerfCounter() + kReopenTicks;
}

void CDebugLog::CloseFile() {
  if (!_file.IsOpen()) return;
  // A loss not yet said goes into this file while it can still be written; when it cannot, the
  // count is kept for the next file.
  FlushFileBuffer();
  ReportLoss();
  WriteFooter();
  FlushFileBuffer();
  _file.Close();
  SetCurrentFileName(std::wstring());
}

void CDebugLog::WriteHeader() {
  WriteDirectLine(L"------------------------<<< BUILD VER >>>------------------------");
  WriteDirectLine(build_info::BuildBanner());
  WriteDirectLine(L"-----------------------<<< COMMIT HASH >>>-----------------------");
  WriteDirectLine(Utf8ToWide(build_info::SourceRevision()));
  WriteDirectLine(L"----------------------<<< LOG PARAMETERS >>>---------------------");
  WriteDirectLine(HeaderValueLine(L"App Folder Path : ", _appFolder));
  WriteDirectLine(HeaderValueLine(L"Log Folder Path : ", _logFolder));
  WriteDirectLine(HeaderValueLine(L"Debug Log Name  : ", _settings.logName));
  WriteDirectLine(HeaderNumberLine(L"Logger severity level      : ", static_cast<uint32_t>(_loggingLevel.load())));
  WriteDirectLine(HeaderNumberLine(L"Max days to keep files     : ", _settings.MaxDaysKeepAlive));
  WriteDirectLine(HeaderNumberLine(L"Max total bytes in files   : ", _settings.TotalBytesLimit));
  WriteDirectLine(HeaderNumberLine(L"Max bytes per log file     : ", _settings.LogSegmentSize));
  WriteDirectLine(HeaderNumberLine(L"Max log records per minute : ",
                                   static_cast<uint32_t>(_entriesPerMinute.load())));
  WriteDirectLine(L"------------------------<<< BEGIN LOG >>>------------------------");
  if (_settings.headerTextProvider) {
    const std::wstring text = _settings.headerTextProvider();
    if (!text.empty()) WriteDirectLine(text);
  }
  FlushFileBuffer();  // header writers write straight into the file
  std::vector<std::function<void()>> writers;
  if (_settings.synchronous) {  // the caller holds the queue lock
    writers = _headerWriters;
  } else {
    std::lock_guard<std::mutex> guard(_queueLock);
    writers = _headerWriters;
  }
  for (const auto& writer : writers) writer();
}

void CDebugLog::WriteFooter() {
  if (_settings.footerTextProvider) WriteDirectLine(_settings.footerTextProvider());
  WriteDirectLine(L"-------------------------<<< END LOG >>>-------------------------");
}

void CDebugLog::CheckRotation() {
  if (_rotating) return;
  const uint64_t bytes = _file.ByteCount() + _fileBuffer.size();
  if ((_segmented && bytes > _settings.LogSegmentSize) || _newSegmentRequested) Rotate();
}

void CDebugLog::Rotate() {
  _rotating = true;
  CloseFile();
  OpenFile();
  ScheduleCleanup();
  _newSegmentRequested = false;
  _rotating = false;
}

void CDebugLog::ScheduleCleanup() {
  if (!_settings.WriteToDisk || _stopping || _cleanupRunning || _cleanupQueued) return;
  auto self = _self.lock();
  if (!self) return;
  auto holder = std::make_unique<std::shared_ptr<CDebugLog>>(std::move(self));
  auto item = std::make_unique<WorkItem>();
  item->function = [](void* context) {
    std::unique_ptr<std::shared_ptr<CDebugLog>> log(static_cast<std::shared_ptr<CDebugLog>*>(context));
    (*log)->CleanupFiles();
  };
  item->context = holder.get();
  _cleanupQueued = true;
  if (QueueWorkItem(std::move(item))) {
    holder.release();
  } else {
    SetCleanupState(false, _cleanupRunning);
  }
}

bool CDebugLog::PauseCleanup() {
  std::unique_lock<std::mutex> lock(_pauseLock);
  return !_pauseWake.wait_for(lock, kRetentionPause, [this] { return _stopping.load(); });
}

void CDebugLog::CleanupFiles() {
  if (_stopping || _cleanupRunning.exchange(true)) {
    SetCleanupState(false, _cleanupRunning);
    return;
  }
  SetCleanupState(false, true);
  LogRetentionSettings retention;
  retention.folder = _logFolder;
  retention.name = _settings.logName;
  retention.useFilesFilter = _settings.UseFilesFilter;
  retention.totalBytesLimit = _settings.TotalBytesLimit;
  retention.maxDaysKeepAlive = _settings.MaxDaysKeepAlive;
  RunRetentionPass(
      retention, GetWallTime100ns(), [this] { return _stopping.load(); }, [this] { return PauseCleanup(); },
      [this] { return GetCurrentFileName(); });
  SetCleanupState(false, false);
}
