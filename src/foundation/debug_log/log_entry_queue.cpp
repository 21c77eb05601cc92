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

// A block holds a few hundred typical lines; a longer text gets a block of its own size.
constexpr size_t kBlockBytes = 64 * 1024;
// Blocks kept for reuse when the writer trims (2 MiB). Between trims every written block is
// kept: freeing memory interrupts every thread of the process to flush its mappings.
constexpr size_t kSpareBlocks = 32;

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

LogEntryQueue::~LogEntryQueue() = default;

LogEntryQueue::Block::Block(size_t bytes) : capacity(bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data = static_cast<unsigned char*>(memory);
}

LogEntryQueue::Block::~Block() { munmap(data, capacity); }

LogEntryQueue::Block& LogEntryQueue::BlockWithRoom(Shard& shard, size_t bytes) {
  if (!shard.blocks.empty() && shard.blocks.back()->capacity - shard.blocks.back()->used >= bytes) {
    return *shard.blocks.back();
  }
  std::unique_ptr<Block> block;
  if (bytes <= kBlockBytes) {
    std::lock_guard<std::mutex> guard(_spareLock);
    if (!_spare.empty()) {
      block = std::move(_spare.back());
      _spare.pop_back();
    }
  }
  if (!block) block = std::make_unique<Block>(std::max(bytes, kBlockBytes));
  shard.blocks.push_back(std::move(block));
  return *shard.blocks.back();
}

size_t LogEntryQueue::Push(int64_t time, uint32_t threadId, int32_t level, std::wstring_view text) {
  const bool ascii = !text.empty() && IsAscii(text);
  const size_t bytes = RecordBytes(text.size(), ascii);
  Shard& shard = _shards[CallerShard()];
  std::lock_guard<std::mutex> guard(shard.lock);
  Block& block = BlockWithRoom(shard, bytes);
  unsigned char* at = block.data + block.used;
  // The cycle count is taken under the lock, so that it grows with the shard's order.
  const Header header{time, CycleCount(), threadId, level, static_cast<uint32_t>(text.size()), ascii ? 1u : 0u};
  std::memcpy(at, &header, sizeof header);
  unsigned char* out = at + sizeof header;
  if (ascii) {
    NarrowAscii(out, text);
  } else if (!text.empty()) {
    std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
  }
  block.used += bytes;
  // The lines of the next few entries are fetched for writing now: the block was last touched
  // by the writer on another core, or not at all, and a caller that waited for them line by
  // line would spend most of its time there.
  if (block.used + kPrefetchAhead + 128 <= block.capacity) {
    const unsigned char* ahead = block.data + block.used + kPrefetchAhead;
    __builtin_prefetch(ahead, 1);
    __builtin_prefetch(ahead + 64, 1);
    __builtin_prefetch(ahead + 128, 1);
  }
  const size_t queued = shard.bytes.load(std::memory_order_relaxed) + bytes;
  // Sequentially consistent with the writer's look at its sleep state (see CDebugLog::Queue).
  shard.bytes.store(queued, std::memory_order_seq_cst);
  return queued;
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
        if (block->capacity != kBlockBytes) continue;  // a long text's own block: freed below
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
