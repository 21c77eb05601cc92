#pragma once
// What an RTP receiver tells its owner about its stream.

#include <cstdint>

namespace Network {

enum class RtpStretchReceiverEvent : int32_t {
  StreamError = 0,  // no packet has left the reorder queue for a second
  StreamOk = 1,     // packets flow again
};

}  // namespace Network
