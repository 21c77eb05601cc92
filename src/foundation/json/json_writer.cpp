// The compact text form of a value tree: no blanks, members in key order, a fixed set of escapes.

#include <charconv>
#include <cstdint>

#include "foundation/json/format_double.h"
#include "foundation/json/json_value.h"

namespace JSON {

namespace {

constexpr const char* kUndefinedValue = "JSON value undefined: cannot generate text representation";

void AppendAscii(std::wstring& out, const char* text, size_t count) {
  wchar_t wide[32];  // every caller's text is shorter
  for (size_t i = 0; i < count; ++i) wide[i] = static_cast<wchar_t>(text[i]);
  out.append(wide, count);
}

bool NeedsEscape(wchar_t c) {
  const auto unit = static_cast<uint32_t>(c);
  return unit < 32 || c == L'"' || c == L'\\' || c == L'/';
}

void AppendString(std::wstring& out, const std::wstring& text) {
  out.push_back(L'"');
  const wchar_t* run = text.data();
  const wchar_t* const end = run + text.size();
  for (const wchar_t* p = run; p != end; ++p) {
    const wchar_t c = *p;
    if (!NeedsEscape(c)) continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case L'"':
      case L'\\':
      case L'/':
        out.push_back(L'\\');
        out.push_back(c);
        break;
      case L'\b':
        out.append(L"\\b");
        break;
      case L'\t':
        out.append(L"\\t");
        break;
      case L'\n':
        out.append(L"\\n");
        break;
      case L'\f':
        out.append(L"\\f");
        break;
      case L'\r':
        out.append(L"\\r");
        break;
      default: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const wchar_t escape[] = {L'\\', L'u', L'0', L'0', static_cast<wchar_t>(kHex[(c >> 4) & 0xF]),
                                  static_cast<wchar_t>(kHex[c & 0xF])};
        out.append(escape, 6);
        break;
      }
    }
  }
  out.append(run, end);
  out.push_back(L'"');
}

}  // namespace

std::wstring& Value::Write(std::wstring& out) const {
  // Open containers with the position reached in each; a list of our own instead of recursion,
  // so that any depth writes.
  struct Frame {
    const Value* container;
    Members::const_iterator member;
    size_t element;
  };
  std::vector<Frame> open;

  // Writes a scalar, or opens a container (written by the loop below).
  auto begin = [&](const Value& v) {
    switch (v._type) {
      case ValueType::Literal:
        switch (static_cast<LiteralKind>(v._kind)) {
          case LiteralKind::Null:
            AppendAscii(out, "null", 4);
            return;
          case LiteralKind::False:
            AppendAscii(out, "false", 5);
            return;
          case LiteralKind::True:
            AppendAscii(out, "true", 4);
            return;
          default:
            Throw(kUndefinedValue);
        }
      case ValueType::Object:
        out.push_back(L'{');
        open.push_back({&v, v._members.begin(), 0});
        return;
      case ValueType::Array:
        out.push_back(L'[');
        open.push_back({&v, {}, 0});
        return;
      case ValueType::Integer: {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, v._integer);
        AppendAscii(out, digits, static_cast<size_t>(result.ptr - digits));
        return;
      }
      case ValueType::Double: {
        wchar_t text[kFormatDoubleBufferSize];
        const wchar_t* end = FormatDouble(v._double, text);
        out.append(text, static_cast<size_t>(end - text));
        return;
      }
      case ValueType::String:
        AppendString(out, v._text);
        return;
      default:
        Throw(kUndefinedValue);
    }
  };

  begin(*this);
  while (!open.empty()) {
    Frame& frame = open.back();
    const Value& container = *frame.container;
    if (container._type == ValueType::Object) {
      if (frame.member == container._members.end()) {
        out.push_back(L'}');
        open.pop_back();
        continue;
      }
      if (frame.member != container._members.begin()) out.push_back(L',');
      const auto& [key, member] = *frame.member;
      ++frame.member;
      AppendString(out, key);
      out.push_back(L':');
      begin(member);  // may invalidate `frame`
    } else {
      if (frame.element == container._elements.size()) {
        out.push_back(L']');
        open.pop_back();
        continue;
      }
      if (frame.element != 0) out.push_back(L',');
      const Value& element = container._elements[frame.element++];
      begin(element);
    }
  }
  return out;
}

std::wstring Value::ToString() const {
  std::wstring text;
  Write(text);
  return text;
}

}  // namespace JSON
