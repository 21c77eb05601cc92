/*
 * Turns the interface map into a JSON array and back; the keys are not written, because reading
 * rebuilds each from its record's name.
 */
#include "brain/network_state.h"

#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"

namespace Core {

void NetworkState::ToJson(JSON::Value& json) const {
  json.MakeArray();
  json.Resize(interfaces.size());
  size_t i = 0;
  for (const auto& entry : interfaces) {
    JSON::Value& element = json[i++];
    element.MakeObject();
    entry.second.ToJson(element);
  }
}

bool NetworkState::FromJson(const JSON::Value& json) {
  interfaces.clear();
  if (json.GetType() != JSON::ValueType::Array) return true;
  const size_t count = json.ArraySize();
  for (size_t i = 0; i < count; ++i) {
    NetworkInterfaceRecord record;
    if (!record.FromJson(json.At(i))) continue;
    // std::move is only a cast, so the key is built before the record is moved from, whichever
    // argument is evaluated first.
    interfaces.insert_or_assign(Utf8ToWide(record.name), std::move(record));
  }
  return true;
}

}  // namespace Core
