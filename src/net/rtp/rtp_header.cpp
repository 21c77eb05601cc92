/*
 * Reads and writes single fields of an RTP header in caller memory by byte position. Values are
 * assembled with shifts, so the result does not depend on the machine's byte order or on
 * alignment. Nothing checks the length: callers make sure of 12 bytes first.
 */
#include "net/rtp/rtp_header.h"

#include <cstring>

#include "net/rtp/rtp_payload_types.h"

namespace Network {

namespace {

constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kPayloadTypeMask = 0x7F;

void WriteBigEndian32(uint8_t* at, uint32_t value) noexcept {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

}  // namespace

void InitHeader(uint8_t* header, unsigned version) noexcept {
  std::memset(header, 0, kRtpHeaderSize);
  // Version 2 gives 0x80, with the other flags of the byte left 0.
  header[0] = static_cast<uint8_t>(version << 6);
}

bool GetExtension(const uint8_t* header) noexcept { return (header[0] & kExtensionBit) != 0; }

void SetExtension(uint8_t* header, bool extension) noexcept {
  header[0] = static_cast<uint8_t>((header[0] & ~kExtensionBit) | (extension ? kExtensionBit : 0));
}

uint8_t GetPayloadType(const uint8_t* header) noexcept { return header[1] & kPayloadTypeMask; }

void SetPayloadType(uint8_t* header, uint8_t payloadType) noexcept {
  // Masking the new value keeps a type above 127 from spilling into the marker bit.
  header[1] = static_cast<uint8_t>((header[1] & kRtpMarkerBit) | (payloadType & kPayloadTypeMask));
}

uint16_t GetSequenceNumber(const uint8_t* header) noexcept {
  return static_cast<uint16_t>((header[2] << 8) | header[3]);
}

void SetSequenceNumber(uint8_t* header, uint32_t value) noexcept {
  header[2] = static_cast<uint8_t>(value >> 8);
  header[3] = static_cast<uint8_t>(value);
}

uint32_t GetTimestamp(const uint8_t* header) noexcept {
  // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 0x80 or
  // more would reach the sign bit.
  return (uint32_t{header[4]} << 24) | (uint32_t{header[5]} << 16) | (uint32_t{header[6]} << 8) | header[7];
}

void SetTimestamp(uint8_t* header, uint32_t value) noexcept { WriteBigEndian32(header + 4, value); }

void SetSsrc(uint8_t* header, uint32_t value) noexcept { WriteBigEndian32(header + 8, value); }

bool HasKnownPayloadType(const uint8_t* header) noexcept { return IsKnownPayloadType(GetPayloadType(header)); }

}  // namespace Network
