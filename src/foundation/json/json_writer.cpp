// The compact text form of a value tree: no blanks, members in key order, a fixed set of escapes.
// One writer serves wide text and UTF-8; either way the characters are gathered in the
// cursor's own storage and appended to the output once, at the end.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/decimal_digits.h"
#include "foundation/json/format_double.h"
#include "foundation/json/json_prefix_writer.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"

namespace JSON {

// Named rather than anonymous: Value::WriteText, a member of the library's interface, holds one
// in its lambdas.
namespace writer {

// Appends to a string through storage of its own: characters go into a chunk on the stack and,
// once that fills, into blocks on the heap, each twice as large as the last; Flush then appends
// them all to the string, which grows once for them. The string is thus copied into once,
// rather than grown step by step, each step copying all that came before (or, by a resize,
// first filling the new storage with zeros). When writing throws, the cursor appends what it
// holds as it goes, so that what was written stays.
template <typename Text>
class Cursor {
 public:
  using Char = typename Text::value_type;
  // Characters in the stack chunk; a long text asks Room for no more at a time.
  static constexpr size_t kChunkSize = 1024;

  explicit Cursor(Text& out) : _out(out) {}
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() {
    // Only after a throw is anything left; should that append run out of memory as well, the
    // first exception is the one to go on.
    try {
      Flush();
    } catch (...) {
    }
  }

  // Room for n characters at the write position.
  Char* Room(size_t n) {
    if (static_cast<size_t>(_end - _at) < n) NextBlock(n);
    return _at;
  }
  // Ends the characters written into Room at `end`.
  void Done(Char* end) { _at = end; }
  void Put(char c) {
    *Room(1) = static_cast<Char>(c);
    ++_at;
  }
  void PutAscii(const char* text, size_t count) {
    Char* p = Room(count);
    for (size_t i = 0; i < count; ++i) p[i] = static_cast<Char>(text[i]);
    _at += count;
  }

  // Appends all that was written to the string.
  void Flush() {
    const auto current = static_cast<size_t>(_at - _begin);
    const size_t needed = _out.size() + _filled + current;
    if (_out.capacity() < needed) _out.reserve(std::max(needed, _out.capacity() * 2));
    for (const Piece& piece : _pieces) _out.append(piece.data, piece.size);
    _out.append(_begin, current);
    _pieces.clear();
    _blocks.clear();
    _filled = 0;
    _begin = _at = _chunk;
    _end = _chunk + kChunkSize;
  }

 private:
  struct Piece {
    const Char* data;
    size_t size;
  };

  // Moves on to a new block of at least n characters. Should an allocation fail, what was
  // written stays where it was. An output that takes its text as it comes (TextPrefix) is given
  // the chunk instead, which is then written again.
  void NextBlock(size_t n) {
    if constexpr (requires { Text::kTakesPieces; }) {
      if (n <= kChunkSize) {
        Flush();
        return;
      }
    }
    const size_t size = std::max(n, _blocks.empty() ? 4 * kChunkSize : 2 * static_cast<size_t>(_end - _begin));
    _blocks.push_back(std::make_unique_for_overwrite<Char[]>(size));
    const auto current = static_cast<size_t>(_at - _begin);
    _pieces.push_back({_begin, current});
    _filled += current;
    _begin = _at = _blocks.back().get();
    _end = _begin + size;
  }

  Text& _out;
  Char _chunk[kChunkSize];
  // The piece written into now, and the write position in it.
  Char* _begin = _chunk;
  Char* _at = _chunk;
  Char* _end = _chunk + kChunkSize;
  // The pieces filled before it, and the number of characters in them.
  std::vector<Piece> _pieces;
  size_t _filled = 0;
  std::vector<std::unique_ptr<Char[]>> _blocks;
};

// The output of PrefixWriter: keeps the first `limit` characters appended to it and counts them
// all.
struct TextPrefix {
  using value_type = wchar_t;
  static constexpr bool kTakesPieces = true;

  size_t size() const noexcept { return length; }
  size_t capacity() const noexcept { return static_cast<size_t>(-1); }
  void reserve(size_t) noexcept {}
  void append(const wchar_t* chars, size_t count) {
    if (kept.size() < limit) kept.append(chars, std::min(count, limit - kept.size()));
    length += count;
  }

  std::wstring kept;
  size_t limit = 0;
  size_t length = 0;
};

// Keys whose values are written as a fixed text.
struct KeyMask {
  bool (*masked)(std::wstring_view key) noexcept;
  std::wstring_view replacement;
};

}  // namespace writer

namespace {

using writer::Cursor;

constexpr const char* kUndefinedValue = "JSON value undefined: cannot generate text representation";

// Most characters one text unit can become: an escape "\u00XX".
constexpr size_t kMaxUnitLength = 6;

bool NeedsEscape(uint32_t unit) { return unit < 32 || unit == '"' || unit == '\\' || unit == '/'; }

// Writes the escape of a unit NeedsEscape names; returns the end.
template <typename Char>
Char* PutEscape(Char* p, uint32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *p++ = '\\';
  switch (c) {
    case '"':
    case '\\':
    case '/': *p++ = static_cast<Char>(c); break;
    case '\b': *p++ = 'b'; break;
    case '\t': *p++ = 't'; break;
    case '\n': *p++ = 'n'; break;
    case '\f': *p++ = 'f'; break;
    case '\r': *p++ = 'r'; break;
    default:
      *p++ = 'u';
      *p++ = '0';
      *p++ = '0';
      *p++ = kHex[(c >> 4) & 0xF];
      *p++ = kHex[c & 0xF];
      break;
  }
  return p;
}

// A text unit as it stands in wide output.
inline wchar_t* PutUnit(wchar_t* p, uint32_t c) {
  *p++ = static_cast<wchar_t>(c);
  return p;
}

// A text unit in UTF-8; null when it lies above U+10FFFF, which UTF-8 cannot carry.
inline char* PutUnit(char* p, uint32_t c) { return PutUtf8Unit(p, c); }

// The quoted, escaped text, in slices of at most the cursor's chunk; false when a unit cannot be
// written in the output's encoding.
template <typename Text>
bool PutString(Cursor<Text>& out, std::wstring_view text) {
  constexpr size_t kSlice = Cursor<Text>::kChunkSize / kMaxUnitLength - 1;
  out.Put('"');
  for (size_t at = 0; at < text.size(); at += kSlice) {
    const size_t end = std::min(text.size(), at + kSlice);
    auto* p = out.Room((end - at) * kMaxUnitLength);
    for (size_t i = at; i < end; ++i) {
      const auto c = static_cast<uint32_t>(text[i]);
      if (NeedsEscape(c)) {
        p = PutEscape(p, c);
      } else if ((p = PutUnit(p, c)) == nullptr) {
        return false;
      }
    }
    out.Done(p);
  }
  out.Put('"');
  return true;
}

template <typename Text>
void PutInteger(Cursor<Text>& out, int64_t value) {
  auto* p = out.Room(20);  // a sign and 19 digits
  auto magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = 0 - magnitude;
  }
  const int count = CountDecimalDigits(magnitude);
  WriteDecimalDigits(magnitude, p, count);
  out.Done(p + count);
}

template <typename Text>
void PutDouble(Cursor<Text>& out, double value) {
  out.Done(FormatDouble(value, out.Room(kFormatDoubleBufferSize)));
}

}  // namespace

template <typename Text>
bool Value::WriteText(Text& text) const {
  Cursor<Text> out(text);
  const bool written = WriteTo(out, nullptr);
  out.Flush();
  return written;
}

template <typename Out>
bool Value::WriteTo(Out& out, const writer::KeyMask* mask) const {
  // Open containers with the position reached in each; a list of our own instead of recursion,
  // so that any depth writes.
  struct Frame {
    const Value* container;
    Members::const_iterator member;
    size_t element;
  };
  std::vector<Frame> open;

  // Writes a scalar, or opens a container (written by the loop below); false when a text cannot
  // be written in the output's encoding.
  auto begin = [&](const Value& v) -> bool {
    switch (v._type) {
      case ValueType::Literal:
        switch (static_cast<LiteralKind>(v._kind)) {
          case LiteralKind::Null:
            out.PutAscii("null", 4);
            return true;
          case LiteralKind::False:
            out.PutAscii("false", 5);
            return true;
          case LiteralKind::True:
            out.PutAscii("true", 4);
            return true;
          default:
            Throw(kUndefinedValue);
        }
      case ValueType::Object:
        out.Put('{');
        open.push_back({&v, v._members.begin(), 0});
        return true;
      case ValueType::Array:
        out.Put('[');
        open.push_back({&v, {}, 0});
        return true;
      case ValueType::Integer:
        PutInteger(out, v._integer);
        return true;
      case ValueType::Double:
        PutDouble(out, v._double);
        return true;
      case ValueType::String:
        return PutString(out, v._text);
      default:
        Throw(kUndefinedValue);
    }
  };

  if (!begin(*this)) return false;
  while (!open.empty()) {
    Frame& frame = open.back();
    const Value& container = *frame.container;
    if (container._type == ValueType::Object) {
      if (frame.member == container._members.end()) {
        out.Put('}');
        open.pop_back();
        continue;
      }
      if (frame.member != container._members.begin()) out.Put(',');
      const auto& [key, member] = *frame.member;
      ++frame.member;
      if (!PutString(out, key)) return false;
      out.Put(':');
      if (mask != nullptr && mask->masked(key)) {
        if (!PutString(out, mask->replacement)) return false;
        continue;
      }
      if (!begin(member)) return false;  // may invalidate `frame`
    } else {
      // A run of scalars is written here; a container is opened, to be written first.
      const Elements& elements = container._elements;
      for (size_t i = frame.element;;) {
        if (i == elements.size()) {
          out.Put(']');
          open.pop_back();
          break;
        }
        if (i != 0) out.Put(',');
        const Value& element = elements[i++];
        if (element._type == ValueType::Object || element._type == ValueType::Array) {
          frame.element = i;
          begin(element);  // opens it, which may invalidate `frame`
          break;
        }
        if (!begin(element)) return false;
      }
    }
  }
  return true;
}

std::wstring& Value::Write(std::wstring& out) const {
  WriteText(out);  // every wide text can be written
  return out;
}

std::wstring Value::ToString() const {
  std::wstring text;
  Write(text);
  return text;
}

std::string Value::ToUtf8() const {
  std::string text;
  if (!WriteText(text)) text.clear();
  return text;
}

struct PrefixWriter::State {
  explicit State(size_t keptChars) : cursor(prefix) { prefix.limit = keptChars; }

  // Before a value: the comma after an earlier element.
  void BeforeValue() {
    if (afterKey) {
      afterKey = false;
      return;
    }
    if (!open.empty() && open.back()++ != 0) cursor.Put(',');
  }

  writer::TextPrefix prefix;
  Cursor<writer::TextPrefix> cursor;
  // The values (or members) written so far in each open container, outermost first.
  std::vector<size_t> open;
  bool afterKey = false;
  writer::KeyMask mask{nullptr, {}};
};

PrefixWriter::PrefixWriter(size_t keptChars) : _state(std::make_unique<State>(keptChars)) {}

PrefixWriter::~PrefixWriter() = default;

void PrefixWriter::MaskValues(bool (*masked)(std::wstring_view key) noexcept, std::wstring_view replacement) {
  _state->mask = {masked, replacement};
}

void PrefixWriter::Write(const Value& value) {
  _state->BeforeValue();
  // Every wide text can be written.
  (void)value.WriteTo(_state->cursor, _state->mask.masked != nullptr ? &_state->mask : nullptr);
}

void PrefixWriter::BeginObject() {
  _state->BeforeValue();
  _state->cursor.Put('{');
  _state->open.push_back(0);
}

void PrefixWriter::EndObject() {
  _state->cursor.Put('}');
  _state->open.pop_back();
}

void PrefixWriter::BeginArray() {
  _state->BeforeValue();
  _state->cursor.Put('[');
  _state->open.push_back(0);
}

void PrefixWriter::EndArray() {
  _state->cursor.Put(']');
  _state->open.pop_back();
}

bool PrefixWriter::Key(std::wstring_view key) {
  State& state = *_state;
  if (state.open.back()++ != 0) state.cursor.Put(',');
  PutString(state.cursor, key);
  state.cursor.Put(':');
  if (state.mask.masked != nullptr && state.mask.masked(key)) {
    PutString(state.cursor, state.mask.replacement);
    return false;
  }
  state.afterKey = true;
  return true;
}

size_t PrefixWriter::Length() {
  _state->cursor.Flush();
  return _state->prefix.length;
}

std::wstring PrefixWriter::TakeText() {
  _state->cursor.Flush();
  return std::move(_state->prefix.kept);
}

}  // namespace JSON
