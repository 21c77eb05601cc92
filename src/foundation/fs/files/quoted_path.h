// The error texts of the whole-file helpers: what failed, then the file's path in double quotes.
#pragma once

#include <string>

namespace fs {

// L"open error: file " and /a/b give L"open error: file \"/a/b\"".
inline std::wstring Quoted(const wchar_t* what, const std::wstring& path) {
  return what + (L"\"" + path + L"\"");
}

}  // namespace fs
