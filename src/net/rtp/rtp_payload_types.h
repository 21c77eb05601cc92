#pragma once
// The system's RTP payload types, the one table of them that the senders, the receivers, the
// depacketizer choice, the RTP manager and the test peers read: the named values, every PCM type
// with its channel count, sample rate, sample width and name, the choice of a 16-bit type for a
// rate and channel count, the numbers that peers of the oldest sync protocol (protocol 0) use for
// five of the types, and the rule by which a stream's kind of audio and protocol version pick the
// type it sends. Constant data and pure functions of the 8-bit value given: no allocation, no
// lock, any thread. Header only, so that the test peers, which link nothing of the system, read
// the same table.
//
// Known: 72, 74, 80, 81, 84, 86, 88 and 90 to 125. 80 and 81 have no properties: their format
// is agreed by the stream set-up; so has 82, which the RTP manager does not know. PCM samples of
// the RTP manager's packets are 16-bit little-endian or 24-bit big-endian.

#include <array>
#include <cstdint>
#include <string_view>

namespace Network {

inline constexpr uint8_t kPayloadTypeNone = 0;
// The format agreed by the stream set-up: what every PCM stream sends from protocol version 2 on.
inline constexpr uint8_t kPayloadTypeAgreed = 80;
inline constexpr uint8_t kPayloadTypeOpus = 81;
inline constexpr uint8_t kPayloadTypeCompressedPcm = 82;
// Interleaved 24-bit stereo, and the protocol-0 numbers of the same two formats.
inline constexpr uint8_t kPayloadTypePcm24Stereo48k = 100;
inline constexpr uint8_t kPayloadTypePcm24Stereo44k1 = 101;
inline constexpr uint8_t kPayloadTypePcm24Stereo48kProtocol0 = 72;
inline constexpr uint8_t kPayloadTypePcm24Stereo44k1Protocol0 = 74;
// The lowest 16-bit PCM type; a receiver takes every type from it to 127 for PCM.
inline constexpr uint8_t kPayloadTypeLowestPcm16 = 84;

// The version rules: protocol versions above the last give no payload type; from the agreed
// version on every PCM stream sends kPayloadTypeAgreed; from the codec version on a compressed
// stream sends its codec's type (Opus from then, compressed PCM from its own later version, any
// other codec none); below the agreed version PCM streams send their static type, in the
// protocol-0 numbering at version 0.
inline constexpr uint32_t kLastRtpProtocolVersion = 5;
inline constexpr uint32_t kAgreedPayloadTypeVersion = 2;
inline constexpr uint32_t kCodecPayloadTypeVersion = 3;
inline constexpr uint32_t kCompressedPcmPayloadTypeVersion = 4;

// What a stream carries, as far as its payload type goes.
enum class RtpPayloadKind { InterleavedPcm16, InterleavedPcm24, OtherPcm, Opus, CompressedPcm, OtherCompressed };

struct PcmPayloadType {
  uint8_t type = 0;
  uint8_t channels = 0;
  int32_t sampleRate = 0;
  uint8_t bytesPerSample = 0;
  bool choosable = false;  // one PayloadTypeFor picks: neither 24-bit, protocol-0 nor odd-count
  std::string_view name;   // "L<bits>/<rate>/<channels>", with " protocol 0" for the old numbers
};

// Every PCM payload type of the system.
inline constexpr PcmPayloadType kPcmPayloadTypes[] = {
    {107, 1, 16000, 2, true, "L16/16000/1"},     {113, 1, 32000, 2, true, "L16/32000/1"},
    {110, 1, 48000, 2, true, "L16/48000/1"},     {94, 2, 16000, 2, true, "L16/16000/2"},
    {95, 2, 48000, 2, true, "L16/48000/2"},      {96, 4, 16000, 2, true, "L16/16000/4"},
    {97, 4, 48000, 2, true, "L16/48000/4"},      {98, 6, 16000, 2, true, "L16/16000/6"},
    {99, 6, 48000, 2, true, "L16/48000/6"},      {117, 8, 16000, 2, true, "L16/16000/8"},
    {118, 8, 32000, 2, true, "L16/32000/8"},     {119, 8, 48000, 2, true, "L16/48000/8"},
    {105, 16, 16000, 2, true, "L16/16000/16"},   {112, 16, 32000, 2, true, "L16/32000/16"},
    {109, 16, 48000, 2, true, "L16/48000/16"},   {106, 17, 16000, 2, true, "L16/16000/17"},
    {111, 17, 32000, 2, true, "L16/32000/17"},   {108, 17, 48000, 2, true, "L16/48000/17"},
    {120, 24, 16000, 2, true, "L16/16000/24"},   {121, 24, 32000, 2, true, "L16/32000/24"},
    {122, 24, 48000, 2, true, "L16/48000/24"},   {123, 32, 16000, 2, true, "L16/16000/32"},
    {124, 32, 32000, 2, true, "L16/32000/32"},   {125, 32, 48000, 2, true, "L16/48000/32"},
    {90, 64, 16000, 2, true, "L16/16000/64"},    {91, 64, 48000, 2, true, "L16/48000/64"},
    {114, 96, 16000, 2, true, "L16/16000/96"},   {115, 96, 32000, 2, true, "L16/32000/96"},
    {116, 96, 48000, 2, true, "L16/48000/96"},   {92, 128, 16000, 2, true, "L16/16000/128"},
    {93, 128, 48000, 2, true, "L16/48000/128"},  //
    {kPayloadTypePcm24Stereo48k, 2, 48000, 3, false, "L24/48000/2"},
    {kPayloadTypePcm24Stereo44k1, 2, 44100, 3, false, "L24/44100/2"},
    {102, 5, 16000, 2, false, "L16/16000/5"},    {103, 9, 16000, 2, false, "L16/16000/9"},
    {104, 13, 16000, 2, false, "L16/16000/13"},  //
    {kPayloadTypePcm24Stereo48kProtocol0, 2, 48000, 3, false, "L24/48000/2 protocol 0"},
    {kPayloadTypePcm24Stereo44k1Protocol0, 2, 44100, 3, false, "L24/44100/2 protocol 0"},
    {kPayloadTypeLowestPcm16, 17, 16000, 2, false, "L16/16000/17 protocol 0"},
    {86, 1, 16000, 2, false, "L16/16000/1 protocol 0"},
    {88, 17, 48000, 2, false, "L16/48000/17 protocol 0"},
};

struct Protocol0PayloadType {
  uint8_t current;
  uint8_t protocol0;
};

inline constexpr Protocol0PayloadType kProtocol0PayloadTypes[] = {
    {kPayloadTypePcm24Stereo48k, kPayloadTypePcm24Stereo48kProtocol0},
    {kPayloadTypePcm24Stereo44k1, kPayloadTypePcm24Stereo44k1Protocol0},
    {106, kPayloadTypeLowestPcm16},
    {107, 86},
    {108, 88},
};

namespace payload_types_detail {

// The properties of all 256 values: those without an entry stay zero.
constexpr std::array<PcmPayloadType, 256> BuildPropertyTable() {
  std::array<PcmPayloadType, 256> table{};
  for (const PcmPayloadType& entry : kPcmPayloadTypes) table[entry.type] = entry;
  return table;
}

inline constexpr std::array<PcmPayloadType, 256> kProperties = BuildPropertyTable();

}  // namespace payload_types_detail

constexpr bool IsKnownPayloadType(uint8_t payloadType) noexcept {
  return payloadType == kPayloadTypeAgreed || payloadType == kPayloadTypeOpus ||
         payload_types_detail::kProperties[payloadType].channels != 0;
}

// 3 for the 24-bit types, 2 for the 16-bit ones, 0 for a type without properties.
constexpr unsigned BytesPerSampleOfPayloadType(uint8_t payloadType) noexcept {
  return payload_types_detail::kProperties[payloadType].bytesPerSample;
}

// 0 for a type without properties.
constexpr unsigned ChannelsOfPayloadType(uint8_t payloadType) noexcept {
  return payload_types_detail::kProperties[payloadType].channels;
}

// 16000, 32000, 44100 or 48000; 0 for a type without properties.
constexpr int32_t SampleRateOfPayloadType(uint8_t payloadType) noexcept {
  return payload_types_detail::kProperties[payloadType].sampleRate;
}

// The PCM type's name, "agreed", "opus" or "cpcm" for the three set-up types; empty for others.
constexpr std::string_view PayloadTypeName(uint8_t payloadType) noexcept {
  if (payloadType == kPayloadTypeAgreed) return "agreed";
  if (payloadType == kPayloadTypeOpus) return "opus";
  if (payloadType == kPayloadTypeCompressedPcm) return "cpcm";
  return payload_types_detail::kProperties[payloadType].name;
}

// The 16-bit PCM type for 16000, 32000 or 48000 Hz and one of the channel counts 1, 2, 4, 6, 8,
// 16, 17, 24, 32, 64, 96 or 128; 0 where there is none. Never a 24-bit, protocol-0 or odd-count
// (5, 9, 13 channels) type.
constexpr uint8_t PayloadTypeFor(int32_t sampleRate, unsigned channels) noexcept {
  for (const PcmPayloadType& entry : kPcmPayloadTypes) {
    if (entry.choosable && entry.sampleRate == sampleRate && entry.channels == channels) return entry.type;
  }
  return kPayloadTypeNone;
}

// 100 -> 72, 101 -> 74, 106 -> 84, 107 -> 86, 108 -> 88; any other value unchanged.
constexpr uint8_t PayloadTypeToProtocol0(uint8_t payloadType) noexcept {
  for (const Protocol0PayloadType& pair : kProtocol0PayloadTypes) {
    if (pair.current == payloadType) return pair.protocol0;
  }
  return payloadType;
}

// The reverse; any other value unchanged.
constexpr uint8_t PayloadTypeFromProtocol0(uint8_t payloadType) noexcept {
  for (const Protocol0PayloadType& pair : kProtocol0PayloadTypes) {
    if (pair.protocol0 == payloadType) return pair.current;
  }
  return payloadType;
}

// Whether the value is one of the five protocol-0 numbers.
constexpr bool IsProtocol0PayloadType(uint8_t payloadType) noexcept {
  return PayloadTypeFromProtocol0(payloadType) != payloadType;
}

// The payload type a stream sends by the version rules above (0 for none). The 24-bit kind has
// a type for stereo at 48000 and 44100 Hz only, the 16-bit kind that of PayloadTypeFor.
constexpr uint8_t PayloadTypeOfStream(RtpPayloadKind kind, int32_t sampleRate, unsigned channels,
                                      uint32_t protocolVersion) noexcept {
  if (protocolVersion > kLastRtpProtocolVersion) return kPayloadTypeNone;
  const bool compressed =
      kind == RtpPayloadKind::Opus || kind == RtpPayloadKind::CompressedPcm || kind == RtpPayloadKind::OtherCompressed;
  if (compressed && protocolVersion >= kCodecPayloadTypeVersion) {
    if (kind == RtpPayloadKind::Opus) return kPayloadTypeOpus;
    if (kind == RtpPayloadKind::CompressedPcm && protocolVersion >= kCompressedPcmPayloadTypeVersion) {
      return kPayloadTypeCompressedPcm;
    }
    return kPayloadTypeNone;
  }
  if (protocolVersion >= kAgreedPayloadTypeVersion) return kPayloadTypeAgreed;
  uint8_t payloadType = kPayloadTypeNone;
  if (kind == RtpPayloadKind::InterleavedPcm24 && channels == 2) {
    if (sampleRate == 48000) payloadType = kPayloadTypePcm24Stereo48k;
    if (sampleRate == 44100) payloadType = kPayloadTypePcm24Stereo44k1;
  } else if (kind == RtpPayloadKind::InterleavedPcm16) {
    payloadType = PayloadTypeFor(sampleRate, channels);
  }
  return protocolVersion == 0 ? PayloadTypeToProtocol0(payloadType) : payloadType;
}

}  // namespace Network
