#include "foundation/debug_log/log_entry_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kBlockBytes = LogEntryQueue::kBlockBytes;
// Blocks kept for reuse when the writer trims (2 MiB). Between trims every written block is
// kept: freeing memory interrupts every thread of the process to flush its mappings.
constexpr size_t kSpareBlocks = 32;
// Blocks made with the queue: one for each shard.
constexpr size_t kPreparedBlocks = LogEntryQueue::kShards;

// How far ahead of its end a shard's block is fetched for writing.
constexpr size_t kPrefetchAhead = 512;

// Shards are handed out to threads in turn, so that up to kShards threads have one each.
std::atomic<size_t> g_nextShard{0};

size_t CallerShard() noexcept {
  thread_local const size_t shard = g_nextShard.fetch_add(1, std::memory_order_relaxed) % LogEntryQueue::kShards;
  return shard;
}

uint64_t CycleCount() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

bool IsAscii(std::wstring_view text) noexcept {
  const wchar_t* p = text.data();
  size_t n = text.size();
  uint32_t all = 0;
#if defined(__SSE2__)
  static_assert(sizeof(wchar_t) == 4);
  __m128i any = _mm_setzero_si128();
  for (; n >= 8; n -= 8, p += 8) {
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
  }
  // Any bit above the lowest seven in any character.
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, _mm_set1_epi32(~0x7F)), _mm_setzero_si128())) != 0xFFFF) {
    return false;
  }
#endif
  for (; n != 0; --n, ++p) all |= static_cast<uint32_t>(*p);
  return all < 0x80;
}

// Characters known to be ASCII, one byte each.
void NarrowAscii(unsigned char* out, std::wstring_view text) noexcept {
  const wchar_t* p = text.data();
  size_t n = text.size();
#if defined(__SSE2__)
  for (; n >= 16; n -= 16, p += 16, out += 16) {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const __m128i low = _mm_packs_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
    const __m128i high = _mm_packs_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
  }
#endif
  for (; n != 0; --n) *out++ = static_cast<unsigned char>(*p++);
}

}  // namespace

LogEntryQueue::LogEntryQueue(size_t bytesLimit) : _bytesLimit(bytesLimit) {
  // Every vector that holds blocks has room for all the blocks there can be, so that moving
  // blocks between them never allocates.
  const size_t maxBlocks = bytesLimit / kBlockBytes + 1;
  _spare.reserve(maxBlocks);
  for (Shard& shard : _shards) shard.blocks.reserve(maxBlocks);
  while (_spare.size() < kPreparedBlocks && _bytesMade + kBlockBytes <= _bytesLimit) {
    _spare.push_back(std::make_unique<Block>(kBlockBytes));
    _bytesMade += kBlockBytes;
  }
}

LogEntryQueue::~LogEntryQueue() = default;

LogEntryQueue::Batch::Batch() {
  for (auto& blocks : _shards) blocks.reserve(kBytesLimit / kBlockBytes + 1);
}

LogEntryQueue::Block::Block(size_t bytes) : capacity(bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data = static_cast<unsigned char*>(memory);
}

LogEntryQueue::Block::~Block() { munmap(data, capacity); }

LogEntryQueue::Block* LogEntryQueue::BlockWithRoom(Shard& shard, size_t bytes) {
  if (!shard.blocks.empty() && shard.blocks.back()->capacity - shard.blocks.back()->used >= bytes) {
    return shard.blocks.back().get();
  }
  const size_t size = std::max(bytes, kBlockBytes);
  std::unique_ptr<Block> block;
  {
    std::lock_guard<std::mutex> guard(_spareLock);
    if (size == kBlockBytes && !_spare.empty()) {
      block = std::move(_spare.back());
      _spare.pop_back();
    } else if (_bytesMade + size <= _bytesLimit) {
      _bytesMade += size;  // made below, outside the lock
    } else {
      return nullptr;
    }
  }
  if (!block) block = std::make_unique<Block>(size);
  shard.blocks.push_back(std::move(block));
  return shard.blocks.back().get();
}

template <typename Copy>
size_t LogEntryQueue::Append(int64_t time, uint32_t threadId, int32_t level, size_t length, bool ascii,
                             Copy&& copy) {
  const size_t bytes = RecordBytes(length, ascii);
  Shard& shard = _shards[CallerShard()];
  std::lock_guard<std::mutex> guard(shard.lock);
  Block* const block = BlockWithRoom(shard, bytes);
  if (block == nullptr) {
    _dropped.fetch_add(1, std::memory_order_relaxed);
    return shard.bytes.load(std::memory_order_relaxed);
  }
  unsigned char* at = block->data + block->used;
  // The cycle count is taken under the lock, so that it grows with the shard's order.
  const Header header{time, CycleCount(), threadId, level, static_cast<uint32_t>(length), ascii ? 1u : 0u};
  std::memcpy(at, &header, sizeof header);
  copy(at + sizeof header);
  block->used += bytes;
  // The lines of the next few entries are fetched for writing now: the block was last touched
  // by the writer on another core, or not at all, and a caller that waited for them line by
  // line would spend most of its time there.
  if (block->used + kPrefetchAhead + 128 <= block->capacity) {
    const unsigned char* ahead = block->data + block->used + kPrefetchAhead;
    __builtin_prefetch(ahead, 1);
    __builtin_prefetch(ahead + 64, 1);
    __builtin_prefetch(ahead + 128, 1);
  }
  const size_t queued = shard.bytes.load(std::memory_order_relaxed) + bytes;
  // Sequentially consistent with the writer's look at its sleep state (see CDebugLog::Queue).
  shard.bytes.store(queued, std::memory_order_seq_cst);
  return queued;
}

size_t LogEntryQueue::Push(int64_t time, uint32_t threadId, int32_t level, std::wstring_view text) {
  const bool ascii = !text.empty() && IsAscii(text);
  return Append(time, threadId, level, text.size(), ascii, [&](unsigned char* out) {
    if (ascii) {
      NarrowAscii(out, text);
    } else if (!text.empty()) {
      std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
    }
  });
}

size_t LogEntryQueue::PushAscii(int64_t time, uint32_t threadId, int32_t level, std::string_view text) {
  return Append(time, threadId, level, text.size(), !text.empty(),
                [&](unsigned char* out) { std::memcpy(out, text.data(), text.size()); });
}

bool LogEntryQueue::Empty() const noexcept {
  for (const Shard& shard : _shards) {
    if (shard.bytes.load(std::memory_order_seq_cst) != 0) return false;
  }
  return true;
}

size_t LogEntryQueue::TakeAll(Batch& batch) noexcept {
  size_t blocks = 0;
  for (Shard& shard : _shards) shard.lock.lock();
  for (size_t i = 0; i < kShards; ++i) {
    batch._shards[i].swap(_shards[i].blocks);
    _shards[i].bytes.store(0, std::memory_order_relaxed);
    blocks += batch._shards[i].size();
  }
  for (Shard& shard : _shards) shard.lock.unlock();
  return blocks;
}

void LogEntryQueue::Recycle(Batch& batch) noexcept {
  {
    std::lock_guard<std::mutex> guard(_spareLock);
    for (auto& blocks : batch._shards) {
      for (auto& block : blocks) {
        if (block->capacity != kBlockBytes) {  // a long text's own block: freed below
          _bytesMade -= block->capacity;
          continue;
        }
        block->used = 0;
        _spare.push_back(std::move(block));
      }
    }
  }
  for (auto& blocks : batch._shards) blocks.clear();
}

void LogEntryQueue::TrimSpare(size_t recent) noexcept {
  const size_t keep = std::max(recent, kSpareBlocks);
  std::vector<std::unique_ptr<Block>> freed;
  {
    std::lock_guard<std::mutex> guard(_spareLock);
    if (_spare.size() <= keep) return;
    freed.assign(std::make_move_iterator(_spare.begin() + static_cast<std::ptrdiff_t>(keep)),
                 std::make_move_iterator(_spare.end()));
    _spare.resize(keep);
    _bytesMade -= freed.size() * kBlockBytes;
  }
}

bool LogEntryQueue::Cursor::Load() noexcept {
  while (block < blocks->size() && at >= (*blocks)[block]->used) {
    ++block;
    at = 0;
  }
  if (block >= blocks->size()) return false;
  const unsigned char* record = (*blocks)[block]->data + at;
  std::memcpy(&header, record, sizeof header);
  text = record + sizeof header;
  return true;
}

void LogEntryQueue::Cursor::Next() noexcept { at += RecordBytes(header.length, header.ascii != 0); }
