#pragma once
// A message factory as a table of type names and the types they make, compared exactly
// (case-sensitive, whole text), in table order:
//   static const JsonMsgFactoryTable factory{JsonMsgFactoryTable::Entry::Of<JsonMsgPing>(L"ping"), ...};
// Tables are immutable; any thread may use them.

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "links/json_msg/json_msg.h"

namespace Network {

class JsonMsgFactoryTable final : public IJsonMsgFactory {
 public:
  struct Entry {
    std::wstring_view type;
    std::unique_ptr<JsonMsg> (*make)();

    // The entry that makes a default-constructed T for `type`.
    template <typename T>
    static constexpr Entry Of(std::wstring_view type) {
      return Entry{type, []() -> std::unique_ptr<JsonMsg> { return std::make_unique<T>(); }};
    }
  };

  JsonMsgFactoryTable(std::initializer_list<Entry> entries) : _entries(entries) {}

  std::unique_ptr<JsonMsg> Create(std::wstring_view type) const override {
    for (const Entry& entry : _entries) {
      if (entry.type == type) return entry.make();
    }
    return nullptr;
  }

  const std::vector<Entry>& Entries() const noexcept { return _entries; }

 private:
  std::vector<Entry> _entries;
};

}  // namespace Network
