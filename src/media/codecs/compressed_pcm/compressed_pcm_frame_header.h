#pragma once
// The header of a compressed-PCM frame inside an RTP payload, and the channel-activity mask of a
// masked frame. Byte 0: the frame kind in bits 0-1, the sample code in bits 2-4 (bits 5-7 are
// left as they were); byte 1: the stream's channel count; bytes 2-3: a silent frame's sample
// count per channel, high byte first. A full frame sends bytes 0-1, a masked frame bytes 0-1 and
// the mask, a silent frame all four.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audio_codec_type.h"

namespace media {

enum class CompressedPcmFrameKind : uint8_t {
  None = 0,
  Full = 1,
  Masked = 2,
  Silent = 3,
};

// 1 PCM16Fixed, 2 PCM24Fixed, 3 PCM32Fixed, 4 PCM32Float; 0 for every other type.
uint8_t GetCompressedPcmSampleCode(AudioCodecType type) noexcept;
// The reverse; Undefined for 0 and 5 to 7.
AudioCodecType GetCompressedPcmSampleType(uint8_t code) noexcept;

struct CompressedPcmFrameHeader {
  static constexpr size_t kFullLength = 2;
  static constexpr size_t kSilentLength = 4;

  std::array<uint8_t, 4> Bytes{};

  // A silent frame of `samples` per channel (taken modulo 65536).
  void Set(AudioCodecType type, uint32_t channels, uint64_t samples) noexcept;
  // A full frame; bytes 2 and 3 stay as they are.
  void SetFull(AudioCodecType type, uint32_t channels) noexcept;
  // The four bytes in wire order.
  std::array<uint8_t, 4> ToBytes() const noexcept { return Bytes; }

  CompressedPcmFrameKind GetKind() const noexcept { return static_cast<CompressedPcmFrameKind>(Bytes[0] & 3); }
  uint8_t GetSampleCode() const noexcept { return (Bytes[0] >> 2) & 7; }
  // The sample type named by the sample code; Undefined when it names none.
  AudioCodecType GetSampleType() const noexcept { return GetCompressedPcmSampleType(GetSampleCode()); }
  uint32_t GetChannels() const noexcept { return Bytes[1]; }
  uint32_t GetSilentSamples() const noexcept { return (uint32_t{Bytes[2]} << 8) | Bytes[3]; }

  // Kind and sample code into byte 0, channels into byte 1.
  void SetKind(CompressedPcmFrameKind kind, AudioCodecType type, uint32_t channels) noexcept;
};

// One bit per channel: channel i is bit (i mod 8) of byte i / 8; bits past the count stay 0.
class ChannelBitMask {
 public:
  ChannelBitMask() = default;
  ChannelBitMask(uint64_t bits, bool value) { Resize(bits, value); }

  // Makes it `bits` bits long; new bits take `value`.
  void Resize(uint64_t bits, bool value);
  void Set(uint64_t bit) noexcept { _bytes[bit >> 3] = static_cast<uint8_t>(_bytes[bit >> 3] | (1u << (bit & 7))); }
  void Unset(uint64_t bit) noexcept { _bytes[bit >> 3] = static_cast<uint8_t>(_bytes[bit >> 3] & ~(1u << (bit & 7))); }
  bool Test(uint64_t bit) const noexcept { return (_bytes[bit >> 3] >> (bit & 7)) & 1; }
  // Every bit cleared, or every bit set; the length stays.
  void Clear() noexcept;
  void SetAll() noexcept;
  uint64_t CountSet() const noexcept;

  uint64_t GetBitCount() const noexcept { return _bits; }
  const std::vector<uint8_t>& GetBytes() const noexcept { return _bytes; }
  bool operator==(const ChannelBitMask&) const = default;

 private:
  std::vector<uint8_t> _bytes;
  uint64_t _bits = 0;
};

// The header of a masked frame: bytes 0 and 1 (kind 2) and the mask.
struct CompressedPcmMaskedHeader {
  CompressedPcmMaskedHeader(AudioCodecType type, const ChannelBitMask& mask);

  // 2 + (channels + 7) / 8 bytes, channels being byte 1.
  size_t GetLength() const noexcept { return 2 + (size_t{Header.GetChannels()} + 7) / 8; }

  CompressedPcmFrameHeader Header;
  ChannelBitMask Mask;
};

// Bytes of a masked header for a stream of `channels` channels.
constexpr size_t GetCompressedPcmMaskedHeaderLength(uint64_t channels) noexcept {
  return 2 + static_cast<size_t>((channels + 7) / 8);
}

}  // namespace media
