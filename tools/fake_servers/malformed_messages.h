#pragma once
// Malformed forms of a message, for testing how a peer reads what it cannot use: the same message
// with its members of the wrong JSON types, at the top level and at every depth, and with the
// elements of its arrays replaced by numbers. "msg" and "msg_id" stay as they are.

#include <vector>

#include <nlohmann/json.hpp>

namespace fake_servers {

// Three forms: every top-level member of another type (a text as a number, a number or flag as
// a text, an array as an object, an object as a number, null as an array); every value at every
// depth swapped the same way inside the objects and arrays that hold it; every array element a
// number. A message without such members gives the forms that differ from it only.
std::vector<nlohmann::json> MalformedForms(const nlohmann::json& message);

}  // namespace fake_servers
