#pragma once
// Gathers the members of one JSON object from several writers and writes them in key order, as
// the object's tree would hold them, without building that tree whole: most members are written
// into a tree as ever (Tree), while a member that may be large (a list) is given as a function
// that writes its value straight into the text when its turn comes (Member). A record's field
// table and a message's Serialize chain add their members here for the message's log text.
// One thread at a time; the functions' captures must outlive WriteTo.

#include <functional>
#include <string_view>
#include <vector>

#include "foundation/json/json_prefix_writer.h"
#include "foundation/json/json_value.h"

namespace JSON {

class ObjectWriter {
 public:
  ObjectWriter();

  // The members written as a tree (an object), for every writer that writes into a Value.
  Value& Tree() noexcept { return _tree; }
  // A member whose value `write` writes into the text when its turn comes; `key` must outlive
  // WriteTo. It stands in for a member of the same key in the tree.
  void Member(std::wstring_view key, std::function<void(PrefixWriter& out)> write);

  // Writes the object: every member of both kinds, in key order.
  void WriteTo(PrefixWriter& out) const;

 private:
  struct Written {
    std::wstring_view key;
    std::function<void(PrefixWriter& out)> write;
  };

  Value _tree;
  std::vector<Written> _written;
};

}  // namespace JSON
