/*
 * Builds 16-byte GUIDs from the time, a counter and random bits, and converts them to and from
 * text. MakeGuid is the source for both MakeGuidText and MakeShortId. Concurrent callers share two
 * things: an atomic counter, and a random generator behind a mutex. The writer and the parser must
 * agree on byte order: the first three groups are printed with their bytes reversed, the last
 * eight bytes as stored.
 */
#include "foundation/host/guid.h"

#include <atomic>
#include <mutex>

#include "foundation/host/random_generator.h"
#include "foundation/text/digits.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "foundation/time/system_file_time.h"

namespace {

constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";

std::atomic<uint32_t> g_guidCounter{0};

// The process-wide generator, seeded from the clock on first use.
struct GuidRandomSource {
  std::mutex mutex;
  RandomGenerator generator = RandomGenerator::SeedFromClock();
};

uint64_t DrawRandom() {
  // A function-local static is initialised once even when several threads arrive together; the
  // lock then covers each draw.
  static GuidRandomSource source;
  std::lock_guard<std::mutex> lock(source.mutex);
  return source.generator.Next();
}

// The system time, its part below a second replaced by the performance counter's position
// within its own second, so GUIDs made within one clock tick still differ in time.
uint64_t GuidTime() {
  uint64_t t = 0;
  GetSystemFileTime(t);
  const uint64_t f = GetPerfFrequency();
  if (f != 0) {
    using foundation::kTicksPerSecond;
    // The remainder is taken before the multiplication, which keeps the product below f *
    // kTicksPerSecond. With f = 1000 and a counter of 2500, the remainder 500 adds half a second
    // of ticks.
    t = t / kTicksPerSecond * kTicksPerSecond + GetPerfCounter() % f * kTicksPerSecond / f;
  }
  return t;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

wchar_t* WriteByte(wchar_t* out, uint8_t byte) {
  *out++ = kHexDigits[byte >> 4];
  *out++ = kHexDigits[byte & 0xF];
  return out;
}

}  // namespace

void MakeGuid(Guid& guid) {
  const uint32_t counter = g_guidCounter.fetch_add(1);
  const uint64_t t = GuidTime();
  const uint64_t r = DrawRandom();

  guid[0] = static_cast<uint8_t>(t >> 24);
  guid[1] = static_cast<uint8_t>(t >> 16);
  guid[2] = static_cast<uint8_t>(t >> 8);
  guid[3] = static_cast<uint8_t>(t);
  guid[4] = static_cast<uint8_t>(t >> 40);
  guid[5] = static_cast<uint8_t>(t >> 32);
  // The top four bits of the time give way to a fixed 4: a high byte of 0x01 is stored as 0x41.
  guid[6] = static_cast<uint8_t>(((t >> 56) & 0x0F) | 0x40);
  guid[7] = static_cast<uint8_t>(t >> 48);
  // Two fixed high bits leave 14 bits for the counter, so its part repeats after 16384 GUIDs.
  // Counter 0x1234 gives the bytes 0x92 and 0x34.
  guid[8] = static_cast<uint8_t>(((counter >> 8) & 0x3F) | 0x80);
  guid[9] = static_cast<uint8_t>(counter);
  for (int i = 0; i < 6; ++i) guid[10 + i] = static_cast<uint8_t>(r >> (40 - 8 * i));
}

wchar_t* GuidToText(const Guid& guid, wchar_t* buffer) {
  wchar_t* out = buffer;
  // Stored bytes 01 02 03 04 print as "04030201".
  for (int i : {3, 2, 1, 0}) out = WriteByte(out, guid[i]);
  *out++ = L'-';
  for (int i : {5, 4}) out = WriteByte(out, guid[i]);
  *out++ = L'-';
  for (int i : {7, 6}) out = WriteByte(out, guid[i]);
  *out++ = L'-';
  for (int i = 8; i < 16; ++i) out = WriteByte(out, guid[i]);
  *out = L'\0';
  return buffer;
}

std::wstring GuidToText(const Guid& guid) {
  wchar_t buffer[GuidTextLength() + 1];
  return std::wstring(GuidToText(guid, buffer), GuidTextLength());
}

std::wstring MakeGuidText(Guid* guid) {
  Guid local;
  Guid& target = guid != nullptr ? *guid : local;
  MakeGuid(target);
  return GuidToText(target);
}

std::wstring MakeShortId(Guid* guid, uint32_t* value) {
  Guid local;
  Guid& target = guid != nullptr ? *guid : local;
  MakeGuid(target);
  uint32_t sum = 0;
  // The four big-endian words are added modulo 2^32, so different GUIDs can share a short id.
  for (int word = 0; word < 4; ++word) {
    const uint8_t* b = &target[4 * word];
    sum += static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
  }
  if (value != nullptr) *value = sum;
  wchar_t buffer[kHex32BufferSize];
  return WriteHex32(buffer, sum);
}

bool GuidFromText(Guid& guid, std::wstring_view text, size_t* stop) {
  guid.fill(0);
  size_t pos = 0;
  size_t stored = 0;
  auto finish = [&](bool ok) {
    if (stop != nullptr) *stop = pos;
    return ok;
  };
  for (int group = 0;; ++group) {
    // A group runs until a hyphen, the end of the text, or until it fills the missing bytes.
    uint8_t bytes[16];
    size_t count = 0;
    while (pos < text.size() && text[pos] != L'-' && stored + count < guid.size()) {
      const int high = HexValue(text[pos]);
      const int low = pos + 1 < text.size() ? HexValue(text[pos + 1]) : -1;
      // The current group is not stored yet, so a bad or lone digit leaves only the whole groups
      // before it in `guid`, and `pos` at the start of the failed pair.
      if (high < 0 || low < 0) return finish(false);
      bytes[count++] = static_cast<uint8_t>(high << 4 | low);
      pos += 2;
    }
    // Rejects empty text, a leading hyphen and two hyphens in a row.
    if (count == 0) return finish(false);
    // The fourth group is kept in text order; every other group is little-endian.
    for (size_t i = 0; i < count; ++i) {
      guid[stored + i] = group == 3 ? bytes[i] : bytes[count - 1 - i];
    }
    stored += count;
    // Text after the sixteenth byte is not an error; a caller that forbids it must compare *stop
    // with the length.
    if (stored == guid.size()) return finish(true);
    if (pos >= text.size()) return finish(false);
    ++pos;  // the hyphen
  }
}
