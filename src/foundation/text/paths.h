#pragma once
// Path and line helpers on plain strings. The separator is '/'; a path is absolute when it
// begins with it. Names ending in A work on narrow (UTF-8) strings the same way.

#include <string>
#include <string_view>
#include <vector>

inline constexpr wchar_t PathSeparatorW = L'/';
inline constexpr char PathSeparator = '/';

// Drops one trailing NUL character, then one trailing separator.
void RemoveTrailingSeparator(std::wstring& path);
void RemoveTrailingSeparatorA(std::string& path);

// The trailing-separator rule: a trailing NUL is dropped; a string empty from the start becomes
// a single separator; a non-empty string not ending in a separator gets one.
std::wstring WithTrailingSeparator(std::wstring path);
std::string WithTrailingSeparatorA(std::string path);
void EnsureTrailingSeparator(std::wstring& path);

// The text before the last separator; empty when there is none.
std::wstring GetParentFolder(std::wstring_view path);
// The text after the last separator, a separator at the very end ignored; empty when no
// separator stands before the name.
std::wstring GetFileNamePart(std::wstring_view path);

// Turns '\' into '/', and resolves "." and ".." segments ("a/b/../c" -> "a/c"); a ".." that
// would climb above the start stays; a doubled separator stays.
void NormalizePath(std::wstring& path);

// folder + '/' + name, without a trailing separator.
std::wstring JoinPath(const std::wstring& folder, const wchar_t* name);
std::wstring JoinPathW(const wchar_t* folder, const std::wstring& name);

// The pieces between delimiters: no empty last piece for a trailing delimiter, an empty piece
// for two delimiters in a row, no piece for an empty text.
std::vector<std::wstring> SplitLines(std::wstring_view text, wchar_t delimiter = L'\n');
