#pragma once
// The debug log's queue of entries. The texts are copied into large blocks that are used again
// once the writer has written them, so that queuing a line costs no heap allocation and the
// writer frees nothing the callers allocated. A text of ASCII only (most lines) is kept in one
// byte per character, which is also its UTF-8; others keep their wide characters. The writer
// takes every filled block in one step. Not thread-safe: the log's queue lock guards the queue
// (a taken batch is the writer's own).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
  // Entries taken from the queue, oldest first.
  class Batch {
   public:
    template <typename Fn>
    void ForEach(Fn&& fn) const;
    bool Empty() const noexcept { return _blocks.empty(); }

   private:
    friend class LogEntryQueue;
    std::vector<std::unique_ptr<Block>> _blocks;
  };

  LogEntryQueue() = default;
  LogEntryQueue(const LogEntryQueue&) = delete;
  LogEntryQueue& operator=(const LogEntryQueue&) = delete;
  ~LogEntryQueue();

  void Push(int64_t time, uint32_t threadId, int32_t level, std::wstring_view text);
  bool Empty() const noexcept { return _blocks.empty(); }
  // Bytes the queued entries take.
  size_t Bytes() const noexcept { return _bytes; }
  // Moves every queued entry into the empty batch.
  void TakeAll(Batch& batch) noexcept;
  // Takes back the blocks of a written batch for reuse and empties it.
  void Recycle(Batch& batch) noexcept;

 private:
  struct Header {
    int64_t time;
    uint32_t thread_id;
    int32_t level;
    uint32_t length;  // characters following the header
    uint32_t ascii;   // 1: one byte per character; 0: wide characters
  };
  struct Block {
    explicit Block(size_t bytes) : capacity(bytes), data(new unsigned char[bytes]) {}
    size_t capacity;
    size_t used = 0;
    std::unique_ptr<unsigned char[]> data;
  };

  static size_t RecordBytes(size_t length, bool ascii) noexcept {
    const size_t bytes = sizeof(Header) + length * (ascii ? 1 : sizeof(wchar_t));
    return (bytes + alignof(Header) - 1) & ~(alignof(Header) - 1);
  }
  Block& BlockWithRoom(size_t bytes);

  std::vector<std::unique_ptr<Block>> _blocks;  // filled in order; the last one takes new entries
  std::vector<std::unique_ptr<Block>> _spare;   // written blocks kept for reuse
  size_t _bytes = 0;
};

template <typename Fn>
void LogEntryQueue::Batch::ForEach(Fn&& fn) const {
  for (const auto& block : _blocks) {
    for (size_t at = 0; at < block->used;) {
      Header header;
      std::memcpy(&header, block->data.get() + at, sizeof header);
      const unsigned char* text = block->data.get() + at + sizeof header;
      QueuedEntry entry{header.time, header.thread_id, header.level, {}, {}};
      if (header.ascii != 0) {
        entry.ascii = std::string_view(reinterpret_cast<const char*>(text), header.length);
      } else {
        entry.text = std::wstring_view(reinterpret_cast<const wchar_t*>(text), header.length);
      }
      fn(entry);
      at += RecordBytes(header.length, header.ascii != 0);
    }
  }
}
