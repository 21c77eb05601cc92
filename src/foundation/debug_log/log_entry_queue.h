#pragma once
// The debug log's queue of entries. Each calling thread appends to one of a fixed set of shards
// (a thread always to the same one), each with a lock of its own, so that threads logging at
// once do not wait for each other. The texts are copied into large blocks that are used again
// once the writer has written them: queuing a line costs no heap allocation and the writer frees
// nothing the callers allocated. A text of ASCII only (most lines) is kept in one byte per
// character, which is also its UTF-8; others keep their wide characters.
//
// The queue is bounded: its blocks together hold at most kBytesLimit, and some of them are made
// with the queue, so that the callers of a quiet log (audio threads among them) never wait for
// the system's memory. A line that finds the queue full is dropped and counted; the writer says
// how many it lost (TakeDropped).
//
// The writer takes every shard's entries at one instant (all shard locks held together), so a
// batch never holds a line without the lines that were queued before it, and reads the batch
// merged by time stamp and, within one stamp, by a processor cycle count taken with it: each
// thread's lines keep their order, and a line queued after another thread's line follows it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// One queued entry as the writer reads it; the text lives in the batch (or the caller's string),
// either as ASCII bytes or as wide characters.
struct QueuedEntry {
  int64_t time;
  uint32_t thread_id;
  int32_t level;
  std::wstring_view text;   // when `ascii` is empty
  std::string_view ascii;   // the text when it is ASCII only and kept in bytes

  size_t Length() const noexcept { return ascii.empty() ? text.size() : ascii.size(); }
  // The text in wide characters, into `out` (whose storage is reused).
  void TextInto(std::wstring& out) const {
    if (ascii.empty()) {
      out.assign(text);
    } else {
      out.assign(ascii.begin(), ascii.end());
    }
  }
};

class LogEntryQueue {
  struct Block;

 public:
  static constexpr size_t kShards = 16;
  // A block holds a few hundred typical lines; a longer text gets a block of its own size.
  static constexpr size_t kBlockBytes = 64 * 1024;
  // What the queued texts may hold at once (8 MiB): many seconds of the log's busiest minute.
  static constexpr size_t kBytesLimit = 128 * kBlockBytes;

  // Entries taken from the queue; ForEach gives them in queue order (see above).
  class Batch {
   public:
    Batch();
    template <typename Fn>
    void ForEach(Fn&& fn) const;

   private:
    friend class LogEntryQueue;
    std::array<std::vector<std::unique_ptr<Block>>, kShards> _shards;
  };

  // `bytesLimit` bounds the blocks (tests choose a small one).
  explicit LogEntryQueue(size_t bytesLimit = kBytesLimit);
  LogEntryQueue(const LogEntryQueue&) = delete;
  LogEntryQueue& operator=(const LogEntryQueue&) = delete;
  ~LogEntryQueue();

  // Any thread: queues one entry on the caller's shard and returns the bytes queued there now;
  // when the queue is full the entry is dropped and counted.
  size_t Push(int64_t time, uint32_t threadId, int32_t level, std::wstring_view text);
  // The same for a text of ASCII characters only, kept as it stands.
  size_t PushAscii(int64_t time, uint32_t threadId, int32_t level, std::string_view text);
  // The entries dropped since the last call.
  uint64_t TakeDropped() noexcept { return _dropped.exchange(0, std::memory_order_relaxed); }
  // Any thread; exact only when no Push runs at the same time.
  bool Empty() const noexcept;
  // The writer: moves every queued entry into the empty batch; returns the blocks taken.
  size_t TakeAll(Batch& batch) noexcept;
  // The writer: takes back the blocks of a written batch for reuse and empties it.
  void Recycle(Batch& batch) noexcept;
  // The writer, when it finds nothing to write: frees the spare blocks beyond `recent` (the
  // blocks lately taken) or those always kept, whichever is more.
  void TrimSpare(size_t recent) noexcept;

 private:
  struct Header {
    int64_t time;
    uint64_t cycles;  // orders entries of one time stamp
    uint32_t thread_id;
    int32_t level;
    uint32_t length;  // characters following the header
    uint32_t ascii;   // 1: one byte per character; 0: wide characters
  };
  // Block memory comes from the system with its pages present: a queue that grows under a
  // burst would otherwise take a page fault every few dozen lines on the callers' threads.
  struct Block {
    explicit Block(size_t bytes);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    size_t capacity;
    size_t used = 0;
    unsigned char* data;
  };
  struct alignas(64) Shard {
    std::mutex lock;
    std::vector<std::unique_ptr<Block>> blocks;  // filled in order; the last one takes new entries
    std::atomic<size_t> bytes{0};                // queued; written under the lock
  };
  // Where the writer stands in one shard's blocks.
  struct Cursor {
    const std::vector<std::unique_ptr<Block>>* blocks;
    size_t block = 0;
    size_t at = 0;
    Header header{};
    const unsigned char* text = nullptr;
    bool Load() noexcept;  // reads the header at the position; false past the last entry
    void Next() noexcept;
    bool Before(const Cursor& other) const noexcept {
      return header.time != other.header.time ? header.time < other.header.time
                                              : header.cycles < other.header.cycles;
    }
  };

  static size_t RecordBytes(size_t length, bool ascii) noexcept {
    const size_t bytes = sizeof(Header) + length * (ascii ? 1 : sizeof(wchar_t));
    return (bytes + alignof(Header) - 1) & ~(alignof(Header) - 1);
  }
  // Under the shard's lock: the block to append `bytes` to, null when the queue is full.
  Block* BlockWithRoom(Shard& shard, size_t bytes);
  // Appends one record whose text `copy` writes; drops it when the queue is full.
  template <typename Copy>
  size_t Append(int64_t time, uint32_t threadId, int32_t level, size_t length, bool ascii, Copy&& copy);

  const size_t _bytesLimit;
  std::array<Shard, kShards> _shards;
  std::mutex _spareLock;  // taken inside a shard lock, never the other way round
  std::vector<std::unique_ptr<Block>> _spare;  // written blocks kept for reuse
  size_t _bytesMade = 0;                       // of every block in existence; under _spareLock
  std::atomic<uint64_t> _dropped{0};
};

template <typename Fn>
void LogEntryQueue::Batch::ForEach(Fn&& fn) const {
  std::array<Cursor, kShards> cursors;
  size_t active = 0;
  for (const auto& blocks : _shards) {
    Cursor& cursor = cursors[active];
    cursor = Cursor{&blocks};
    if (cursor.Load()) ++active;
  }
  while (active != 0) {
    size_t first = 0;
    for (size_t i = 1; i < active; ++i) {
      if (cursors[i].Before(cursors[first])) first = i;
    }
    Cursor& cursor = cursors[first];
    QueuedEntry entry{cursor.header.time, cursor.header.thread_id, cursor.header.level, {}, {}};
    if (cursor.header.ascii != 0) {
      entry.ascii = std::string_view(reinterpret_cast<const char*>(cursor.text), cursor.header.length);
    } else {
      entry.text = std::wstring_view(reinterpret_cast<const wchar_t*>(cursor.text), cursor.header.length);
    }
    fn(entry);
    cursor.Next();
    if (!cursor.Load()) cursor = cursors[--active];
  }
}
