#pragma once
// Writes the compact JSON text of a value piece by piece, as Value::Write would write the whole,
// keeping only the first characters and counting the rest: the text of a value of any size for a
// log line, without that value's whole tree or text in memory. Values may be given as trees
// (Write) or built up here element by element and member by member; members must come in key
// order, as a tree holds them. The values of keys a mask names are written as a fixed text
// instead, at any depth. One thread at a time.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/json/json_value.h"

namespace JSON {

class PrefixWriter {
 public:
  // Keeps the first `keptChars` characters of the text.
  explicit PrefixWriter(size_t keptChars);
  ~PrefixWriter();
  PrefixWriter(const PrefixWriter&) = delete;
  PrefixWriter& operator=(const PrefixWriter&) = delete;

  // From now on the value of every member whose key `masked` names is written as the string
  // `replacement` (a text of the caller's that outlives the writer).
  void MaskValues(bool (*masked)(std::wstring_view key) noexcept, std::wstring_view replacement);

  // A whole value: the root, an element of the open array, or the value of the last key. Throws
  // as Value::Write does for an undefined value.
  void Write(const Value& value);
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next member of the open object. False when its value is masked: the
  // replacement is written already, and no value follows.
  bool Key(std::wstring_view key);

  // The length of the whole text written so far, kept or not.
  size_t Length();
  // The characters kept; the writer is done with.
  std::wstring TakeText();

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace JSON
