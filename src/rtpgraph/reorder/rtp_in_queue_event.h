#pragma once
// What the reorder queue tells its listeners, raised synchronously inside a push.

#include <cstdint>

namespace Network {

enum class RtpInQueueEvent : int32_t {
  Late = 0,            // a packet 2 to L behind the expected one arrived; dropped
  ResetBehind = 1,     // a packet more than L behind; the queue resynchronised to it
  WindowOverflow = 2,  // a packet N + 1 to 2N ahead; the queue flushed up to it
  ResetAhead = 3,      // a packet more than 2N ahead; the queue resynchronised to it
  Flushed = 4,         // a resynchronisation released stored packets undelivered
  Drained = 5,         // stored packets followed an in-order packet out
  Lost = 6,            // a placeholder for a missing packet was delivered
};

}  // namespace Network
