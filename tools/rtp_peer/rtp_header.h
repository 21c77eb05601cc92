#pragma once
// The fixed 12-byte RTP header and the fragment header of compressed frames, read and written
// from the wire format alone (all fields big-endian).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtp_peer {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRtpHeaderBytes = 12;
// A fragment: the fixed header with X set, the word 00 01 00 00, index and count (16 bits each).
constexpr size_t kFragmentHeaderBytes = 20;
constexpr size_t kFragmentDataBytes = 1452;
constexpr size_t kLargestDatagram = kFragmentHeaderBytes + kFragmentDataBytes;  // 1472

struct RtpHeader {
  uint8_t version = 2;
  bool padding = false;
  bool extension = false;
  uint8_t csrcCount = 0;
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

// Writes the header into the first 12 bytes of `out` (which must hold them).
void WriteRtpHeader(const RtpHeader& header, uint8_t* out);
// False for fewer than 12 bytes.
bool ReadRtpHeader(const uint8_t* data, size_t size, RtpHeader& header);

struct FragmentInfo {
  uint16_t index = 0;
  uint16_t count = 0;
};
// Bytes 12-19 of a fragment: 00 01 00 00, index, count.
void WriteFragmentHeader(const FragmentInfo& fragment, uint8_t* out);
// Index and count from bytes 16-19 (bytes 12-15 are not checked, as readers do); false when the
// datagram is shorter than 20 bytes.
bool ReadFragmentHeader(const uint8_t* data, size_t size, FragmentInfo& fragment);

}  // namespace rtp_peer
