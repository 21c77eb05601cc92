/*
 * Parses a whole text in one call: a Parser reports into a ParsingBuilder set up over the target,
 * and UTF-8 is widened first.
 */
#include "foundation/json/json_parse.h"

#include "foundation/json/json_parser.h"
#include "foundation/json/json_parsing_builder.h"
#include "foundation/text/utf8.h"

namespace JSON {

bool ParseText(std::wstring_view text, Value& target) {
  ParsingBuilder builder(&target);
  Parser parser(&builder);
  return parser.ParseText(text, true);
}

bool ParseUtf8Text(std::string_view utf8, Value& target) { return ParseText(Utf8ToWide(utf8), target); }

}  // namespace JSON
