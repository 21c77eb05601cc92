#include "json_input_check.h"

#include "foundation/json/json_parse.h"
#include "foundation/json/json_parser.h"
#include "foundation/json/json_parsing_builder.h"
#include "foundation/text/utf8.h"

std::string CheckJsonInput(std::string_view bytes) {
  // The codec: decoded text survives an encode and decode unchanged.
  const std::wstring wide = Utf8ToWide(bytes);
  if (Utf8ToWide(WideToUtf8(wide)) != wide) return "UTF-8 round trip changed the text";

  JSON::Value value;
  const bool parsed = JSON::ParseUtf8Text(bytes, value);

  // The same text fed one character at a time gives the same result.
  JSON::Value fed;
  JSON::ParsingBuilder builder(&fed);
  JSON::Parser parser(&builder);
  bool fedOk = true;
  try {
    for (const wchar_t c : wide) {
      if (c == L'\0' || parser.IsComplete()) break;
      if (!parser.PutChar(static_cast<uint32_t>(c))) {
        fedOk = false;
        break;
      }
    }
    fedOk = fedOk && (parser.IsComplete() || (parser.Finish() && parser.IsComplete()));
  } catch (const JSON::Exception&) {
    fedOk = false;
  }
  if (fedOk != parsed) return "character feed and whole text disagree";
  if (!parsed) return {};

  // A parsed value writes, and its text reads back to the same text.
  std::wstring text;
  try {
    text = value.ToString();
    if (fed.ToString() != text) return "character feed built another value";
    if (JSON::Value(value).ToString() != text) return "copy differs";
  } catch (const JSON::Exception& e) {
    return std::string("writing a parsed value failed: ") + e.what();
  }
  JSON::Value again;
  if (!JSON::ParseText(text, again)) return "written text does not parse";
  try {
    if (again.ToString() != text) return "written text changed after a second cycle";
  } catch (const JSON::Exception& e) {
    return std::string("writing a reparsed value failed: ") + e.what();
  }
  return {};
}
