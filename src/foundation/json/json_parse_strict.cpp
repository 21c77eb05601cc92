// The strict reading of a whole UTF-8 text (json_parse.h): the text's own decoding, so that every
// fault has its byte offset, over the usual parser and a builder that refuses repeated keys.
#include "foundation/json/json_parse.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "foundation/json/json_exception.h"
#include "foundation/json/json_parser.h"
#include "foundation/json/json_parsing_builder.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"

namespace JSON {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at `at` and its code point; 0 when the bytes there are not
// UTF-8: a stray continuation or invalid lead byte, a sequence cut short, an overlong form, an
// encoded surrogate or a value above U+10FFFF.
size_t NextCodePoint(std::string_view text, size_t at, uint32_t& codePoint) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    value = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    value = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    value = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(at + i))) return 0;
    value = (value << 6) | (byte(at + i) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

bool IsWhiteSpace(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::wstring AtByte(size_t offset) { return L" at byte " + std::to_wstring(offset); }

}  // namespace

bool ParseUtf8Strict(std::string_view utf8, Value& target, std::wstring& why) {
  why.clear();
  const auto refuse = [&target, &why](std::wstring text) {
    target.ClearContent();
    why = std::move(text);
    return false;
  };
  try {
    ParsingBuilder builder(&target);
    builder.SetRejectDuplicateKeys(true);
    Parser parser(&builder);
    // The text is fed one code point at a time, so that every fault has its byte offset and
    // nothing after the value goes unread.
    size_t offset = 0;
    try {
      while (offset < utf8.size()) {
        uint32_t c = 0;
        const size_t length = NextCodePoint(utf8, offset, c);
        if (length == 0) return refuse(L"invalid UTF-8" + AtByte(offset));
        if (c == 0) return refuse(L"a NUL byte" + AtByte(offset));
        if (parser.IsComplete()) {
          if (!IsWhiteSpace(c)) return refuse(L"text after the JSON value" + AtByte(offset));
        } else if (!parser.PutChar(c)) {
          break;
        }
        offset += length;
      }
      if (!parser.HasError() && !parser.IsComplete()) parser.Finish();
    } catch (const Exception& error) {
      if (builder.DuplicateKey().has_value()) {
        return refuse(L"duplicate member name \"" + *builder.DuplicateKey() + L"\"" + AtByte(offset));
      }
      if (parser.GetErrorCode() == kNoError) return refuse(Utf8ToWide(error.what()));
    }
    if (parser.HasError()) {
      const std::wstring place = offset < utf8.size() ? AtByte(offset) : L" at the end of the text";
      return refuse(Utf8ToWide(ParserErrorText(parser.GetErrorCode())) + place);
    }
    if (!parser.IsComplete()) return refuse(L"the JSON value is not complete");
    return true;
  } catch (const std::exception& error) {
    return refuse(Utf8ToWide(error.what()));
  }
}

}  // namespace JSON
