#pragma once
// How one encoded frame (Opus, compressed PCM) travels: as one packet when it fits a datagram of
// 1472 bytes or the stream runs over a packet pipe, else as fragments with the extension flag
// set: the fixed header, the word 00 01 00 00, the fragment's index and the fragment count
// (16 bits each, big-endian), then at most 1452 bytes of the frame. A frame of L bytes gives
// floor(L / 1452) + 1 fragments, so a multiple of 1452 ends with a fragment of no data.
//
// The reading side: a fragment's index, count and data, and the rule by which the fragments
// gathered for one timestamp make a complete frame. Any thread; no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "net/packet.h"
#include "net/packet_pool.h"

namespace Network {

inline constexpr size_t kRtpLargestDatagram = 1472;
inline constexpr size_t kRtpFragmentHeaderSize = 20;  // fixed header, extension word, index, count
inline constexpr size_t kRtpFragmentDataSize = kRtpLargestDatagram - kRtpFragmentHeaderSize;  // 1452

// Packets for an encoded frame of `frameBytes`: 1 when it fits one datagram or goes over a pipe.
size_t EncodedFramePacketCount(size_t frameBytes, bool overPipe) noexcept;

// Hands the packets of one encoded frame to `send` in order, the last with `last` set: headers
// initialised with the payload type (and for fragments X, the extension word, index and count);
// sequence number, timestamp and SSRC are left for the send step. Packets come from `pool` when
// one is given. A frame too long for 65535 fragments sends nothing and gives false.
bool PacketizeEncodedFrame(const uint8_t* frame, size_t frameBytes, uint8_t payloadType, bool overPipe,
                           PacketPool* pool, const std::function<void(PacketPtr packet, bool last)>& send);

// A fragment as a reader takes it: bytes 12-15 are not read.
struct RtpFragment {
  uint16_t index = 0;
  uint16_t count = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The fragment in a datagram whose extension flag is set; none under 20 bytes.
std::optional<RtpFragment> ReadRtpFragment(const uint8_t* datagram, size_t size) noexcept;

// Gathers the fragments of one timestamp and gives the frame back when it is complete: the
// fragment whose index + 1 reaches the count has arrived and the sum of index + 1 over the
// fragments gathered equals count × (count + 1) / 2. A fragment of another timestamp starts a
// new frame (the unfinished one is dropped); a repeated index, an index outside the count or a
// count that differs from the frame's first fragment is ignored, so no copy can fake the sum.
class RtpFragmentAssembler {
 public:
  // The whole frame once this fragment completes it.
  std::optional<std::vector<uint8_t>> Add(uint32_t timestamp, const RtpFragment& fragment);
  void Reset() noexcept;

 private:
  std::optional<uint32_t> _timestamp;
  uint16_t _count = 0;
  uint32_t _indexSum = 0;
  bool _lastSeen = false;
  std::vector<std::vector<uint8_t>> _parts;  // by index
  std::vector<bool> _present;
};

}  // namespace Network
