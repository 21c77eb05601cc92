/*
 * Turns packets that arrive out of order into an ordered run of packets and empty placeholders.
 * Push measures how far a packet lies from the expected number and picks one way for it: out at
 * once, into a slot, a flush past the window, a fresh start or a drop. The slots are counted from
 * the expected number, so the two must change together. Events reach the listeners on the pushing
 * thread, and Lost events also feed the count that LogLostPackets writes.
 */
#include "rtpgraph/reorder/rtp_packet_queue.h"

#include <algorithm>
#include <cstddef>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "net/rtp/rtp_header.h"

namespace Network {

namespace {

// The queue's lines are built in fixed storage: the receiving socket loop allocates nothing for
// them.
constexpr size_t kLineBytes = 512;

}  // namespace

RtpPacketQueue::RtpPacketQueue(std::wstring name) : _name(std::move(name)), _log(GetEnvironmentDebugLog()) {
  _slots.resize(_windowSize);
}

// Stored packets are dropped here without a Flushed event. A queue that has already delivered
// stays synchronised, so the next packet is still measured against the old expected number.
void RtpPacketQueue::Init(uint32_t windowSize, int32_t lateLimit) {
  _windowSize = windowSize;
  _lateLimit = lateLimit;
  _slots.clear();
  _slots.resize(windowSize);
  _stored = 0;
}

void RtpPacketQueue::Release() {
  for (PacketPtr& slot : _slots) slot.reset();
  _stored = 0;
}

void RtpPacketQueue::Deliver(PacketPtr packet) {
  if (packet) _synchronised = true;
  if (_deliver) _deliver(std::move(packet));
}

void RtpPacketQueue::Raise(RtpInQueueEvent event) {
  if (event == RtpInQueueEvent::Lost) ++_lostCount;
  for (const Listener& listener : _listeners) listener(event);
}

void RtpPacketQueue::Push(PacketPtr packet) {
  if (!packet || packet->GetSize() < kRtpHeaderSize) return;
  const uint16_t sequence = GetSequenceNumber(packet->GetData());
  // The signed 16-bit cast carries the distance over the wrap: with 65535 expected, number 2 gives
  // 2 - 65535 = -65533, which becomes 3.
  const auto distance = static_cast<int32_t>(static_cast<int16_t>(sequence - static_cast<uint16_t>(_expected)));
  const auto window = static_cast<int64_t>(_windowSize);

  if (!_synchronised && distance != 0) {
    // A sender starts at a random sequence number: the first packet sets the expected one.
    Raise(distance > 0 ? RtpInQueueEvent::ResetAhead : RtpInQueueEvent::ResetBehind);
    Resynchronise(std::move(packet), sequence, distance);
  } else if (distance == 0) {
    DeliverInOrder(std::move(packet));
  } else if (distance > 0 && distance <= window) {
    // Distance 1 goes to slot 0. A repeat of a stored number replaces the packet there and leaves
    // the count alone.
    PacketPtr& slot = _slots[static_cast<size_t>(distance - 1)];
    if (!slot) ++_stored;
    slot = std::move(packet);
  } else if (distance > window && distance <= 2 * window) {
    Raise(RtpInQueueEvent::WindowOverflow);
    FlushBeyondWindow(std::move(packet), sequence, distance);
  } else if (distance > 2 * window) {
    Raise(RtpInQueueEvent::ResetAhead);
    Resynchronise(std::move(packet), sequence, distance);
  } else if (distance == -1) {
    // A repeat of the packet just delivered.
  } else if (distance >= -_lateLimit) {
    Raise(RtpInQueueEvent::Late);
  } else {
    Raise(RtpInQueueEvent::ResetBehind);
    Resynchronise(std::move(packet), sequence, distance);
  }
  if (_lostCount != 0) LogLostPackets();
}

// With window 4, 10 expected and 11, 12 and 14 stored, packet 10 lets out 10, 11 and 12. Expected
// is then 13, drained 2 and shift 3, so 14 moves from slot 3 to slot 0.
void RtpPacketQueue::DeliverInOrder(PacketPtr packet) {
  Deliver(std::move(packet));
  ++_expected;
  if (_stored == 0) return;
  size_t drained = 0;
  while (drained < _slots.size() && _slots[drained]) {
    Deliver(std::move(_slots[drained]));
    --_stored;
    ++_expected;
    ++drained;
  }
  if (drained > 0) Raise(RtpInQueueEvent::Drained);
  // Slot i holds expected + 1 + i again.
  const size_t shift = std::min(drained + 1, _slots.size());
  std::move(_slots.begin() + static_cast<std::ptrdiff_t>(shift), _slots.end(), _slots.begin());
  for (size_t i = _slots.size() - shift; i < _slots.size(); ++i) _slots[i].reset();
}

// With window 4 and 10 expected, packet 16 has distance 6: out go a placeholder for 10, the four
// slots for 11 to 14, 6 - 4 - 1 = 1 placeholder for 15, then 16 itself. Expected ends at 17.
void RtpPacketQueue::FlushBeyondWindow(PacketPtr packet, uint16_t sequence, int32_t distance) {
  Deliver(nullptr);
  Raise(RtpInQueueEvent::Lost);
  for (PacketPtr& slot : _slots) {
    if (slot) {
      Deliver(std::move(slot));
    } else {
      Deliver(nullptr);
      Raise(RtpInQueueEvent::Lost);
    }
  }
  for (int64_t missing = distance - static_cast<int64_t>(_windowSize) - 1; missing > 0; --missing) {
    Deliver(nullptr);
    Raise(RtpInQueueEvent::Lost);
  }
  _stored = 0;
  _expected = sequence;
  Deliver(std::move(packet));
  ++_expected;
}

void RtpPacketQueue::Resynchronise(PacketPtr packet, uint16_t sequence, int32_t distance) {
  // A peer whose numbers jump resynchronises the queue with every packet: about one line a second.
  uint64_t leftOut = 0;
  if (_resetLines.Admit(leftOut) && _log) {
    char buffer[kLineBytes];
    FixedText line(buffer, sizeof buffer);
    line.AppendFormat(L"%ls: RTP stream sync RESET: ExpectedSeqNum=%lld, seq_num=%lld, seq_num_hdr=%d, "
                      L"PacketQueueNonEmptyCount=%d",
                      _name.c_str(), static_cast<long long>(_expected), static_cast<long long>(_expected) + distance,
                      static_cast<int>(sequence), _stored);
    _resetLines.Write(_log, 0, line, leftOut);
  }
  // These packets are freed without placeholders, so they do not add to the lost count.
  if (_stored != 0) {
    Release();
    Raise(RtpInQueueEvent::Flushed);
  }
  _expected = sequence;
  Deliver(std::move(packet));
  ++_expected;
}

// Until a new period begins the count keeps growing; it is cleared then even without a log.
void RtpPacketQueue::LogLostPackets() {
  if (!_period.IsNewPeriod()) return;
  if (_log) {
    char buffer[kLineBytes];
    FixedText line(buffer, sizeof buffer);
    line.AppendFormat(L"%ls: RTP stream zero packets count: %u", _name.c_str(), _lostCount);
    _log->Write(line.View(), 0);
  }
  _lostCount = 0;
}

}  // namespace Network
