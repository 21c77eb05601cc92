/*
 * Splits an encoded frame into packets for sending and joins received fragments into a frame
 * again. Both directions rely on each fragment carrying its own index next to the total count, so
 * the assembler can accept fragments in any order and still join the bytes by index. It holds one
 * timestamp at a time and copies the data it is given, so a datagram need not outlive the call
 * that adds it.
 */
#include "rtpgraph/format/encoded_frame_fragments.h"

#include <algorithm>
#include <limits>

#include "net/rtp/rtp_header.h"
#include "rtpgraph/format/pcm_payload.h"

namespace Network {

namespace {

// The extension header of a fragment: profile-defined word 1, extension length 0.
constexpr uint8_t kExtensionWord[4] = {0x00, 0x01, 0x00, 0x00};

uint16_t ReadBigEndian16(const uint8_t* at) noexcept { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

void WriteBigEndian16(uint8_t* at, uint16_t value) noexcept {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

}  // namespace

size_t EncodedFramePacketCount(size_t frameBytes, bool overPipe) noexcept {
  // A frame of 1460 bytes plus the 12-byte header is exactly 1472 and stays whole. One of 1461
  // bytes gives 1461 / 1452 + 1 = 2 fragments, of 1452 and 9 bytes.
  if (overPipe || frameBytes + kRtpHeaderSize <= kRtpLargestDatagram) return 1;
  return frameBytes / kRtpFragmentDataSize + 1;
}

bool PacketizeEncodedFrame(const uint8_t* frame, size_t frameBytes, uint8_t payloadType, bool overPipe,
                           PacketPool* pool, const std::function<void(PacketPtr packet, bool last)>& send) {
  const size_t count = EncodedFramePacketCount(frameBytes, overPipe);
  // One fragment only for a frame that fits one packet anyway: floor(L / 1452) is 0 below 1452.
  if (count == 1) {
    PacketPtr packet = CreateRtpAudioPacket(payloadType, frameBytes, pool);
    packet->Append(frame, frameBytes);
    send(std::move(packet), true);
    return true;
  }
  // Index and count travel in 16 bits; a larger count would be cut by the casts below. The test
  // comes before the first send, so a refused frame is not sent in part.
  if (count > std::numeric_limits<uint16_t>::max()) return false;
  size_t sent = 0;
  for (size_t index = 0; index < count; ++index) {
    // The last fragment takes what is left, which may be nothing: 2904 bytes give three fragments
    // of 1452, 1452 and 0 bytes.
    const size_t bytes = std::min(kRtpFragmentDataSize, frameBytes - sent);
    PacketPtr packet = CreateRtpAudioPacket(payloadType, kRtpFragmentHeaderSize - kRtpHeaderSize + bytes, pool);
    SetExtension(packet->GetData(), true);
    uint8_t fragmentHeader[8];
    std::copy(std::begin(kExtensionWord), std::end(kExtensionWord), fragmentHeader);
    WriteBigEndian16(fragmentHeader + 4, static_cast<uint16_t>(index));
    WriteBigEndian16(fragmentHeader + 6, static_cast<uint16_t>(count));
    packet->Append(fragmentHeader, sizeof fragmentHeader);
    packet->Append(frame + sent, bytes);
    sent += bytes;
    send(std::move(packet), index + 1 == count);
  }
  return true;
}

std::optional<RtpFragment> ReadRtpFragment(const uint8_t* datagram, size_t size) noexcept {
  if (datagram == nullptr || size < kRtpFragmentHeaderSize) return std::nullopt;
  return RtpFragment{ReadBigEndian16(datagram + 16), ReadBigEndian16(datagram + 18), datagram + kRtpFragmentHeaderSize,
                     size - kRtpFragmentHeaderSize};
}

std::optional<std::vector<uint8_t>> RtpFragmentAssembler::Add(uint32_t timestamp, const RtpFragment& fragment) {
  // After a reset the timestamp is unset and differs from any value, 0 included, so the next
  // fragment opens a frame and sets its count.
  if (_timestamp != timestamp) {
    Reset();
    _timestamp = timestamp;
    _count = fragment.count;
    _parts.resize(_count);
    _present.assign(_count, false);
  }
  // This has to precede the indexing below. A count of 0 is refused here too, since no index is
  // less than 0.
  if (fragment.count != _count || fragment.index >= _count || _present[fragment.index]) return std::nullopt;
  _present[fragment.index] = true;
  _parts[fragment.index].assign(fragment.data, fragment.data + fragment.size);
  _indexSum += uint32_t{fragment.index} + 1;
  if (uint32_t{fragment.index} + 1 == _count) _lastSeen = true;
  // For 3 fragments the sum is 1 + 2 + 3 = 6. The product is at most 65535 × 65536, which still
  // fits 32 bits.
  const uint32_t expected = uint32_t{_count} * (uint32_t{_count} + 1) / 2;
  if (!_lastSeen || _indexSum != expected) return std::nullopt;

  std::vector<uint8_t> frame;
  for (const std::vector<uint8_t>& part : _parts) frame.insert(frame.end(), part.begin(), part.end());
  Reset();
  return frame;
}

void RtpFragmentAssembler::Reset() noexcept {
  _timestamp.reset();
  _count = 0;
  _indexSum = 0;
  _lastSeen = false;
  _parts.clear();
  _present.clear();
}

}  // namespace Network
