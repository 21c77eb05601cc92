#include "foundation/text/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

constexpr size_t kNotUtf8 = static_cast<size_t>(-1);

// Decodes strictly into `out`, which has room for as many units as the text has bytes; the
// units written, or kNotUtf8 at the first fault.
size_t DecodeUtf8Into(std::string_view text, wchar_t* const out) noexcept {
  wchar_t* dst = out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    // Most text is ASCII: take sixteen or eight bytes at a time while no high bit is set.
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(bytes) != 0) {
        break;
      }
      const __m128i zero = _mm_setzero_si128();
      const __m128i low = _mm_unpacklo_epi8(bytes, zero);
      const __m128i high = _mm_unpackhi_epi8(bytes, zero);
      auto* wide = reinterpret_cast<__m128i*>(dst);
      _mm_storeu_si128(wide, _mm_unpacklo_epi16(low, zero));
      _mm_storeu_si128(wide + 1, _mm_unpackhi_epi16(low, zero));
      _mm_storeu_si128(wide + 2, _mm_unpacklo_epi16(high, zero));
      _mm_storeu_si128(wide + 3, _mm_unpackhi_epi16(high, zero));
      p += 16;
      dst += 16;
    }
#endif
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & kHighBits) != 0) {
        break;
      }
      for (int i = 0; i < 8; ++i) {
        dst[i] = static_cast<wchar_t>(p[i]);
      }
      p += 8;
      dst += 8;
    }
    if (p == end) {
      break;
    }
    const unsigned lead = *p;
    if (lead < 0x80) {
      *dst++ = static_cast<wchar_t>(lead);
      ++p;
      continue;
    }
    const auto left = end - p;
    uint32_t cp;
    if (lead < 0xC2) {
      return kNotUtf8;  // a continuation byte, or the lead of an overlong two-byte form
    } else if (lead < 0xE0) {
      if (left < 2 || !IsContinuation(p[1])) {
        return kNotUtf8;
      }
      cp = ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      p += 2;
    } else if (lead < 0xF0) {
      if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) {
        return kNotUtf8;
      }
      cp = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (cp < 0x800) {
        return kNotUtf8;  // overlong; encoded surrogates are taken as they are
      }
      p += 3;
    } else if (lead < 0xF5) {
      if (left < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) {
        return kNotUtf8;
      }
      cp = ((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (cp < 0x10000 || cp > 0x10FFFF) {
        return kNotUtf8;
      }
      p += 4;
    } else {
      return kNotUtf8;
    }
    *dst++ = static_cast<wchar_t>(cp);
  }
  return static_cast<size_t>(dst - out);
}

// Decodes strictly into out; false on the first fault.
bool DecodeUtf8(std::string_view text, std::wstring& out) {
  out.resize(text.size());
  const size_t length = DecodeUtf8Into(text, out.data());
  if (length == kNotUtf8) return false;
  out.resize(length);
  return true;
}

// What Utf8ToWide makes of a text that is not valid UTF-8, into room for text.size() units.
void DecodeBrokenUtf8Into(std::string_view text, wchar_t* out) noexcept {
  // Broken text keeps its ASCII and shows every other byte as '?'.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    out[i] = byte < 0x80 ? static_cast<wchar_t>(byte) : L'?';
  }
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  if (!DecodeUtf8(text, out)) DecodeBrokenUtf8(text, out);
  return out;
}

bool DecodeValidUtf8(std::string_view text, std::wstring& out) { return DecodeUtf8(text, out); }

void DecodeBrokenUtf8(std::string_view text, std::wstring& out) {
  out.resize(text.size());
  DecodeBrokenUtf8Into(text, out.data());
}

size_t Utf8ToWideInto(std::string_view text, wchar_t* out) noexcept {
  const size_t length = DecodeUtf8Into(text, out);
  if (length != kNotUtf8) return length;
  DecodeBrokenUtf8Into(text, out);
  return text.size();
}

size_t Utf8PieceEnd(std::string_view text, size_t limit) noexcept {
  if (limit >= text.size()) return text.size();
  size_t end = limit;
  // A run of more than three continuation bytes is broken text wherever it is cut.
  for (int back = 0; back < 3 && end > 1 && IsContinuation(static_cast<unsigned char>(text[end])); ++back) --end;
  return end;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  AppendWideAsUtf8(out, text);
  return out;
}

bool AppendWideAsUtf8(std::string& out, std::wstring_view text) {
  size_t length = 0;
  for (const wchar_t unit : text) {
    const auto cp = static_cast<uint32_t>(unit);
    if (cp < 0x80) {
      length += 1;
    } else if (cp < 0x800) {
      length += 2;
    } else if (cp < 0x10000) {
      length += 3;
    } else if (cp <= 0x10FFFF) {
      length += 4;
    } else {
      return false;
    }
  }
  const size_t at = out.size();
  out.resize(at + length);
  char* dst = out.data() + at;
  for (const wchar_t unit : text) dst = PutUtf8Unit(dst, static_cast<uint32_t>(unit));
  return true;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const wchar_t unit : text) {
    const auto cp = static_cast<uint32_t>(unit);
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else if (cp <= 0x10FFFF) {
      const uint32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
    } else {
      out.push_back(u'\xFFFD');
    }
  }
  return out;
}
