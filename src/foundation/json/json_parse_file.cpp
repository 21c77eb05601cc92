/*
 * Reads a file into wide text and hands it to ParseText; a failed or empty read returns before the
 * target is touched.
 */
#include "foundation/fs/files/text_files.h"
#include "foundation/json/json_parse.h"

namespace JSON {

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
