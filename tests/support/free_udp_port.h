#pragma once
// A loopback UDP port that was free a moment ago, for a receive side a test opens next.

#include <cstdint>

#include "udp_socket.h"

namespace test_support {

inline uint16_t FreeUdpPort() { return rtp_peer::UdpSocket("127.0.0.1", 0).Port(); }

}  // namespace test_support
