#include "foundation/json/json_parse.h"

#include "foundation/fs/text_files.h"
#include "foundation/json/json_parser.h"
#include "foundation/json/json_parsing_builder.h"
#include "foundation/utf8.h"

namespace JSON {

bool ParseText(std::wstring_view text, Value& target) {
  ParsingBuilder builder(&target);
  Parser parser(&builder);
  return parser.ParseText(text, true);
}

bool ParseUtf8Text(std::string_view utf8, Value& target) { return ParseText(Utf8ToWide(utf8), target); }

bool ParseFile(const std::wstring& path, Value& target) {
  std::wstring text;
  ErrInfo read = fs::ReadTextFileUtf8(path, text);
  if (!read.IsOk()) {
    read.MarkHandled();
    return false;
  }
  if (text.empty()) return false;
  std::wstring_view view(text);
  if (view.front() == L'\uFEFF') view.remove_prefix(1);
  return ParseText(view, target);
}

}  // namespace JSON
