#pragma once
// One check of arbitrary bytes as the datagrams a unit connection receives: the datagram reader
// with the unit catalogue, the writing of every message read, and reassembly. Shared by the
// seeded mutation test and the libFuzzer target.
//
// Input: datagrams separated by the byte 0x1E; the first byte of each picks its sender (its low
// bit: one of two ports), the rest is the datagram.

#include <string>
#include <string_view>

inline constexpr char kDatagramSeparator = '\x1e';

// Returns an empty text when every property holds, else what failed.
std::string CheckUnitDatagramInput(std::string_view bytes);
