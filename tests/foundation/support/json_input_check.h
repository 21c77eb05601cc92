#pragma once
// One check of arbitrary bytes against the UTF-8 codec, the JSON parser and the writer, shared
// by the seeded mutation test and the libFuzzer target.

#include <string>
#include <string_view>

// Returns an empty text when every property holds, else what failed.
std::string CheckJsonInput(std::string_view bytes);
