#pragma once
// The system's RTP payload types: which values are known, the channel count, sample rate and
// sample width of each PCM type, the choice of a type for a rate and channel count, and the
// numbers that peers of the oldest sync protocol (protocol 0) use for five of the types.
// Every function looks only at the 8-bit value it is given; no allocation, no lock, any thread.
//
// Known: 72, 74, 80, 81, 84, 86, 88 and 90 to 125. 80 and 81 have no properties: their format
// is agreed by the stream set-up. PCM samples are 16-bit little-endian or 24-bit big-endian.

#include <cstdint>

namespace Network {

bool IsKnownPayloadType(uint8_t payloadType) noexcept;
// 3 for the 24-bit types, 2 for the 16-bit ones, 0 for a type without properties.
unsigned BytesPerSampleOfPayloadType(uint8_t payloadType) noexcept;
// 0 for a type without properties.
unsigned ChannelsOfPayloadType(uint8_t payloadType) noexcept;
// 16000, 32000, 44100 or 48000; 0 for a type without properties.
int32_t SampleRateOfPayloadType(uint8_t payloadType) noexcept;

// The 16-bit PCM type for 16000, 32000 or 48000 Hz and one of the channel counts 1, 2, 4, 6, 8,
// 16, 17, 24, 32, 64, 96 or 128; 0 where there is none. Never a 24-bit, protocol-0 or odd-count
// (5, 9, 13 channels) type.
uint8_t PayloadTypeFor(int32_t sampleRate, unsigned channels) noexcept;

// 100 -> 72, 101 -> 74, 106 -> 84, 107 -> 86, 108 -> 88; any other value unchanged.
uint8_t PayloadTypeToProtocol0(uint8_t payloadType) noexcept;
// The reverse; any other value unchanged.
uint8_t PayloadTypeFromProtocol0(uint8_t payloadType) noexcept;
// Whether the value is one of the five protocol-0 numbers.
bool IsProtocol0PayloadType(uint8_t payloadType) noexcept;

}  // namespace Network
