#include "foundation/json/json_object_writer.h"

#include <algorithm>
#include <utility>

namespace JSON {

ObjectWriter::ObjectWriter() { _tree.MakeObject(); }

void ObjectWriter::Member(std::wstring_view key, std::function<void(PrefixWriter& out)> write) {
  // A key given again takes the place of the first, as a tree member written twice would.
  const auto same = std::find_if(_written.begin(), _written.end(), [key](const Written& w) { return w.key == key; });
  if (same != _written.end()) {
    same->write = std::move(write);
    return;
  }
  _written.push_back({key, std::move(write)});
}

void ObjectWriter::WriteTo(PrefixWriter& out) const {
  std::vector<const Written*> written;
  written.reserve(_written.size());
  for (const Written& w : _written) written.push_back(&w);
  std::sort(written.begin(), written.end(), [](const Written* a, const Written* b) { return a->key < b->key; });

  // Merges the tree's members (in key order already) with the written ones.
  out.BeginObject();
  auto next = written.begin();
  const auto writeUpTo = [&](const std::wstring_view* key) {
    for (; next != written.end() && (key == nullptr || (*next)->key <= *key); ++next) {
      if (out.Key((*next)->key)) (*next)->write(out);
    }
  };
  _tree.ForEachMember([&](const std::wstring& key, const Value& member) {
    const std::wstring_view view(key);
    const bool replaced =
        std::any_of(written.begin(), written.end(), [view](const Written* w) { return w->key == view; });
    writeUpTo(&view);
    if (!replaced && out.Key(view)) out.Write(member);
  });
  writeUpTo(nullptr);
  out.EndObject();
}

}  // namespace JSON
