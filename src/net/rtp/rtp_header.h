#pragma once
// The 12-byte fixed RTP header (RFC 3550) of every RTP packet the system builds or reads:
// version, extension flag, marker and payload type, sequence number, timestamp and SSRC, the
// multi-byte fields big-endian. Each accessor takes a pointer to the first of 12 valid bytes;
// no CSRC list or extension words are interpreted. Free functions over caller memory: no
// allocation, no lock, any thread.

#include <cstddef>
#include <cstdint>

namespace Network {

inline constexpr size_t kRtpHeaderSize = 12;
// The marker bit M of byte 1, above the payload type.
inline constexpr uint8_t kRtpMarkerBit = 0x80;

// All 12 bytes zero, then the version in bits 7-6 of byte 0.
void InitHeader(uint8_t* header, unsigned version) noexcept;

// The extension flag X (bit 4 of byte 0); setting it leaves the other bits alone.
bool GetExtension(const uint8_t* header) noexcept;
void SetExtension(uint8_t* header, bool extension) noexcept;

// The 7-bit payload type; setting it keeps the marker bit.
uint8_t GetPayloadType(const uint8_t* header) noexcept;
void SetPayloadType(uint8_t* header, uint8_t payloadType) noexcept;

// The sequence number; setting writes the low 16 bits of the value.
uint16_t GetSequenceNumber(const uint8_t* header) noexcept;
void SetSequenceNumber(uint8_t* header, uint32_t value) noexcept;

uint32_t GetTimestamp(const uint8_t* header) noexcept;
void SetTimestamp(uint8_t* header, uint32_t value) noexcept;

void SetSsrc(uint8_t* header, uint32_t value) noexcept;

// Whether the header's payload type is one the system knows (see rtp_payload_types.h).
bool HasKnownPayloadType(const uint8_t* header) noexcept;

}  // namespace Network
