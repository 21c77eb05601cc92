#pragma once
// One check of arbitrary bytes as a received control stream: the stream parser, the product
// message factory and the message readers and writers. Shared by the seeded mutation test and
// the libFuzzer target.

#include <string>
#include <string_view>

// Returns an empty text when every property holds, else what failed.
std::string CheckMessageInput(std::string_view bytes);
