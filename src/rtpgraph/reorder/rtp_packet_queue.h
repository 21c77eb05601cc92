#pragma once
// The receiver's reorder queue: puts RTP packets back into sequence-number order within a small
// window of N slots, drops late and repeated packets, delivers an empty placeholder for every
// packet that never came, and resynchronises when the sequence numbers jump (more than 2N ahead
// or more than the late limit behind). A queue that has delivered nothing yet synchronises to
// its first packet, whatever its sequence number. Its resynchronisation line comes about once a
// second at most, with the count left out. Pushed from one thread at a time; listeners and the
// deliver callback run inside the push.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/statistics/minute_period.h"
#include "foundation/statistics/repeat_limiter.h"
#include "net/packet.h"
#include "rtpgraph/reorder/rtp_in_queue_event.h"

class IDebugLog;

namespace Network {

class RtpPacketQueue {
 public:
  // Takes each packet or placeholder (empty) that leaves the queue, in sequence order.
  using DeliverCallback = std::function<void(PacketPtr)>;
  using Listener = std::function<void(RtpInQueueEvent)>;

  // `name` begins every log line of the queue. Window 4, late limit 200 until Init.
  explicit RtpPacketQueue(std::wstring name);
  RtpPacketQueue(const RtpPacketQueue&) = delete;
  RtpPacketQueue& operator=(const RtpPacketQueue&) = delete;

  // Window size and late limit; empty slots. The expected number and the listeners stay.
  void Init(uint32_t windowSize, int32_t lateLimit);
  void SetDeliverCallback(DeliverCallback callback) { _deliver = std::move(callback); }
  void AddListener(Listener listener) { _listeners.push_back(std::move(listener)); }
  // One received packet; an empty one, or one shorter than its 12-byte header, is ignored.
  void Push(PacketPtr packet);
  // Frees the slots and the packets in them.
  void Release();

  // The next sequence number expected (the low 16 bits are compared with packets).
  uint64_t GetExpected() const noexcept { return _expected; }
  int32_t GetStoredCount() const noexcept { return _stored; }

 private:
  void Deliver(PacketPtr packet);
  void Raise(RtpInQueueEvent event);
  void DeliverInOrder(PacketPtr packet);
  void FlushBeyondWindow(PacketPtr packet, uint16_t sequence, int32_t distance);
  void Resynchronise(PacketPtr packet, uint16_t sequence, int32_t distance);
  void LogLostPackets();

  uint32_t _windowSize = 4;
  int32_t _lateLimit = 200;
  const std::wstring _name;
  const std::shared_ptr<IDebugLog> _log;
  uint64_t _expected = 0;
  std::vector<PacketPtr> _slots;
  int32_t _stored = 0;
  std::vector<Listener> _listeners;
  DeliverCallback _deliver;
  uint32_t _lostCount = 0;
  MinutePeriod _period{1};
  RepeatLimiter _resetLines;
  bool _synchronised = false;  // a packet has left the queue since construction
};

}  // namespace Network
