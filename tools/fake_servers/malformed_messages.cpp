/*
 * Derives wrongly typed variants of a message to send to a peer. MalformedForms makes three copies
 * and rewrites each member outside the envelope with a different helper: OtherType replaces the
 * member itself, SwapLeaves recurses to the values inside it, and NumberElements changes arrays
 * only. Copies that end up equal to the message are dropped.
 */
#include "malformed_messages.h"

#include <string>

namespace fake_servers {

namespace {

bool IsEnvelope(const std::string& key) { return key == "msg" || key == "msg_id"; }

// A value of another JSON type than `value`.
nlohmann::json OtherType(const nlohmann::json& value) {
  if (value.is_string()) return 7;
  if (value.is_number() || value.is_boolean()) return "7";
  if (value.is_array()) return nlohmann::json::object({{"0", 1}});
  if (value.is_object()) return 7;
  return nlohmann::json::array();
}

// Every leaf below `value` swapped for another type; objects and arrays keep their shape.
nlohmann::json SwapLeaves(const nlohmann::json& value) {
  // Empty objects and arrays hold no leaf, so they come back unchanged.
  if (value.is_object()) {
    nlohmann::json swapped = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) swapped[key] = SwapLeaves(member);
    return swapped;
  }
  if (value.is_array()) {
    nlohmann::json swapped = nlohmann::json::array();
    for (const auto& element : value) swapped.push_back(SwapLeaves(element));
    return swapped;
  }
  return OtherType(value);
}

// Every array below `value` holding numbers in place of its elements.
nlohmann::json NumberElements(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json changed = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) changed[key] = NumberElements(member);
    return changed;
  }
  // The whole array is replaced whatever its length, so even an empty one becomes [1, 2], and
  // objects inside it are gone.
  if (value.is_array()) return nlohmann::json::array({1, 2});
  return value;
}

}  // namespace

std::vector<nlohmann::json> MalformedForms(const nlohmann::json& message) {
  nlohmann::json top = message;
  nlohmann::json deep = message;
  nlohmann::json elements = message;
  for (const auto& [key, member] : message.items()) {
    if (IsEnvelope(key)) continue;
    top[key] = OtherType(member);
    deep[key] = SwapLeaves(member);
    elements[key] = NumberElements(member);
  }
  std::vector<nlohmann::json> forms;
  // Forms are compared with the message, not with each other: {"msg": "m", "a": 1} gives two equal
  // forms with a as "7", while the array form is unchanged and left out.
  for (nlohmann::json* form : {&top, &deep, &elements}) {
    if (*form != message) forms.push_back(std::move(*form));
  }
  return forms;
}

}  // namespace fake_servers
