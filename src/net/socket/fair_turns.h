#pragma once
// What one socket may read in one turn of its loop's pass. The sockets of a loop are served one
// after the other on one thread: a socket that read until its peer paused would keep every other
// socket of the loop waiting for as long as that peer keeps sending faster than its data is
// handled (a server sending large lists without pause held a loop for many seconds, and the other
// server's link on it timed out). So each socket reads at most this much per turn and leaves the
// loop to the others; a socket that stopped at its bound owes itself a turn
// (INetManagerImpl::OweTurn), which the next pass gives it whether or not the peer sends more.
// One peer's traffic, however fast, costs another socket of the loop at most one turn.

#include <cstddef>
#include <cstdint>

namespace Network {

// Datagrams one UDP socket reads per turn: more than any stream's burst between two passes.
inline constexpr uint32_t kDatagramsPerTurn = 64;
// Bytes one TCP or TLS socket reads per turn: four receive buffers of 8192. A TLS socket decrypts
// and delivers in the same turn all that these bytes complete (at most one record more).
inline constexpr size_t kStreamBytesPerTurn = 32 * 1024;
// Connections one listening socket accepts per turn: each makes a socket and asks the owner.
inline constexpr uint32_t kAcceptsPerTurn = 1;

}  // namespace Network
