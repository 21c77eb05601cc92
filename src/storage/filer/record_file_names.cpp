/*
 * Builds the name of a record's file from its type id and key, writing each character of a fixed
 * table as a full stop and a letter. The same table answers whether a character needs escaping and
 * which letter stands for it, so the two answers cannot differ.
 */
#include "storage/filer/record_file_names.h"

#include <array>
#include <utility>

namespace Storage {
namespace {

// Characters that file systems or shells treat specially, with the letter that stands for each.
constexpr std::array<std::pair<wchar_t, wchar_t>, 13> kEscapes{{
    {L'"', L'q'},
    {L'%', L'P'},
    {L'\'', L'a'},
    {L'*', L'A'},
    {L',', L'c'},
    {L'/', L'S'},
    {L':', L'C'},
    {L';', L's'},
    {L'?', L'Q'},
    {L'\\', L'B'},
    {L'^', L'u'},
    {L'`', L'b'},
    {L'~', L'T'},
}};

void AppendEscaped(std::wstring& out, std::wstring_view text) {
  for (const wchar_t c : text) {
    if (NeedsFileNameEscape(c)) {
      out += L'.';
      out += EscapeFileNameChar(c);
    } else {
      out += c;
    }
  }
}

}  // namespace

bool NeedsFileNameEscape(wchar_t c) noexcept {
  for (const auto& [character, letter] : kEscapes) {
    if (character == c) return true;
  }
  return false;
}

wchar_t EscapeFileNameChar(wchar_t c) noexcept {
  for (const auto& [character, letter] : kEscapes) {
    if (character == c) return letter;
  }
  return c;
}

std::wstring MakeValueFileName(std::wstring_view typeId, std::wstring_view key) {
  std::wstring name;
  // Room for the dash, the five characters of the ending and two escapes, each of which adds one
  // character; further escapes merely make the string grow.
  name.reserve(typeId.size() + key.size() + 8);
  AppendEscaped(name, typeId);
  name += L'-';
  AppendEscaped(name, key);
  name += L".json";
  return name;
}

std::wstring MakeErrorFileName(const std::wstring& path) { return path + L".err"; }

}  // namespace Storage
