#pragma once
// One check of arbitrary bytes as the received stream of a JSON link: the frame reader, the
// message stream parser and the common messages. Shared by the seeded mutation test and the
// libFuzzer target.

#include <string>
#include <string_view>

// Returns an empty text when every property holds, else what failed.
std::string CheckLinkStreamInput(std::string_view bytes);
