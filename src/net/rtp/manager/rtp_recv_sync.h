#pragma once
// The receive side's lock onto an incoming RTP stream: it extends the 16-bit sequence numbers and
// 32-bit timestamps of the packets of every receive channel, keeps the window of packet slots
// (the extended sequence number of its first slot moves on by one with every consumed position),
// tells where in the window a packet belongs, and loses and takes the lock again when a packet
// lies beyond the window or the consumer has gone past everything received ("RTP sync LOST",
// "RTP sync LOCK"; a loss and its lock are logged about once a second at most, the lock line
// counting those left out). Not locked itself: its owner serialises every call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/statistics/minute_period.h"
#include "foundation/statistics/repeat_limiter.h"

class FixedText;
class IDebugLog;

namespace Network {

class RtpRecvSync {
 public:
  // What one packet did.
  struct Arrival {
    bool newerSequence = false;   // its sequence number is the highest since the lock
    bool newerTimestamp = false;  // the clock moved on: tell the targets GetTimestamp()
    int64_t offset = -1;          // its slot from the window's first, -1: outside the window
  };

  RtpRecvSync(std::wstring name, std::shared_ptr<IDebugLog> log);

  // The window in packets and where the first packet after a lock lands in it.
  void SetWindow(uint32_t size, uint32_t startPos) noexcept;
  // Takes one packet's sequence number and timestamp. `beforeLock` runs when the lock is about
  // to be taken afresh (the first packet, or right after a loss).
  Arrival Take(uint16_t sequence, uint32_t timestamp, const std::function<void()>& beforeLock);
  // One window position consumed.
  void Advance() noexcept { ++_seqNumPos; }
  // The highest extended timestamp since the lock.
  int64_t GetTimestamp() const noexcept { return _timestamp; }

 private:
  void Log(int level, const FixedText& line) const;

  const std::wstring _name;
  const std::shared_ptr<IDebugLog> _log;
  uint32_t _size = 9;
  uint32_t _startPos = 5;
  bool _locked = false;
  int64_t _seqNumPos = 0;  // the extended sequence number of the window's first slot
  int64_t _seqNum = 0;     // the highest extended sequence number since the lock
  int64_t _timestamp = 0;  // the highest extended timestamp since the lock
  MinutePeriod _statisticsPeriod{1};
  RepeatLimiter _lockLines;  // each loss with its lock, or a first lock
};

}  // namespace Network
