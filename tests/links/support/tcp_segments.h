#pragma once
// What the kernel counts of a TCP connection: how the bytes written went out on the wire.

#include <cstdint>

namespace links_test {

// The segments carrying data that the connection of descriptor `fd` has sent so far (TCP_INFO's
// data segment count); false when the kernel does not tell.
bool DataSegmentsOut(int fd, uint32_t& count);

}  // namespace links_test
