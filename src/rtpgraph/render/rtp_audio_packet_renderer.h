#pragma once
// Between the reorder queue and the receiver's render step, a compressed stream passes through a
// packet renderer that turns the queue's output (packets in order, empty placeholders for lost
// ones) into the packets the decoder needs. Used on the receiving thread only; no lock.

#include <functional>

#include "foundation/errors/err_info.h"
#include "media/time/sample_counter.h"
#include "net/packet.h"

namespace Network {

class IRtpAudioPacketRenderer {
 public:
  // Takes a packet to render; returns the frames it added to the stream.
  using OutputCallback = std::function<media::SampleCounter(PacketPtr)>;

  virtual ~IRtpAudioPacketRenderer() = default;
  // Forgets what was gathered about the stream (after a resynchronisation).
  virtual void Reset() = 0;
  // Needs a valid compressed stream format and a callback.
  [[nodiscard]] virtual ErrInfo Init(OutputCallback callback) = 0;
  // One packet or placeholder (empty) from the queue.
  [[nodiscard]] virtual ErrInfo Process(PacketPtr packet) = 0;
};

}  // namespace Network
