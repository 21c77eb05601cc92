#include "foundation/debug_log/log_entry_queue.h"

#include <algorithm>
#include <cstring>

namespace {

// A block holds a few hundred typical lines; a longer text gets a block of its own size.
constexpr size_t kBlockBytes = 64 * 1024;
// Blocks kept for reuse after a burst (2 MiB); the rest are freed.
constexpr size_t kSpareBlocks = 32;

}  // namespace

LogEntryQueue::~LogEntryQueue() = default;

LogEntryQueue::Block& LogEntryQueue::BlockWithRoom(size_t bytes) {
  if (!_blocks.empty() && _blocks.back()->capacity - _blocks.back()->used >= bytes) return *_blocks.back();
  if (bytes <= kBlockBytes && !_spare.empty()) {
    _blocks.push_back(std::move(_spare.back()));
    _spare.pop_back();
  } else {
    _blocks.push_back(std::make_unique<Block>(std::max(bytes, kBlockBytes)));
  }
  return *_blocks.back();
}

namespace {

bool IsAscii(std::wstring_view text) noexcept {
  uint32_t all = 0;
  for (const wchar_t c : text) all |= static_cast<uint32_t>(c);
  return all < 0x80;
}

}  // namespace

void LogEntryQueue::Push(int64_t time, uint32_t threadId, int32_t level, std::wstring_view text) {
  const bool ascii = !text.empty() && IsAscii(text);
  const size_t bytes = RecordBytes(text.size(), ascii);
  Block& block = BlockWithRoom(bytes);
  unsigned char* at = block.data.get() + block.used;
  const Header header{time, threadId, level, static_cast<uint32_t>(text.size()), ascii ? 1u : 0u};
  std::memcpy(at, &header, sizeof header);
  unsigned char* out = at + sizeof header;
  if (ascii) {
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  } else if (!text.empty()) {
    std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
  }
  block.used += bytes;
  _bytes += bytes;
}

void LogEntryQueue::TakeAll(Batch& batch) noexcept {
  batch._blocks.swap(_blocks);
  _bytes = 0;
}

void LogEntryQueue::Recycle(Batch& batch) noexcept {
  for (auto& block : batch._blocks) {
    if (_spare.size() >= kSpareBlocks || block->capacity != kBlockBytes) continue;  // freed below
    block->used = 0;
    _spare.push_back(std::move(block));
  }
  batch._blocks.clear();
}
