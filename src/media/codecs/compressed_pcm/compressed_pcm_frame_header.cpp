/*
 * Translates sample types to and from their codes, packs the header bytes and keeps the channel
 * mask. Set, SetFull and the masked header all go through SetKind, which writes the two bytes that
 * every kind of frame starts with. The mask's methods keep the bits past its length at zero, and
 * CountSet and the comparison of two masks rely on that.
 */
#include "media/codecs/compressed_pcm/compressed_pcm_frame_header.h"

#include <algorithm>
#include <bit>

namespace media {

uint8_t GetCompressedPcmSampleCode(AudioCodecType type) noexcept {
  switch (type) {
    case AudioCodecType::PCM16Fixed: return 1;
    case AudioCodecType::PCM24Fixed: return 2;
    case AudioCodecType::PCM32Fixed: return 3;
    case AudioCodecType::PCM32Float: return 4;
    default: return 0;
  }
}

AudioCodecType GetCompressedPcmSampleType(uint8_t code) noexcept {
  switch (code) {
    case 1: return AudioCodecType::PCM16Fixed;
    case 2: return AudioCodecType::PCM24Fixed;
    case 3: return AudioCodecType::PCM32Fixed;
    case 4: return AudioCodecType::PCM32Float;
    default: return AudioCodecType::Undefined;
  }
}

void CompressedPcmFrameHeader::SetKind(CompressedPcmFrameKind kind, AudioCodecType type, uint32_t channels) noexcept {
  const uint8_t kept = Bytes[0] & 0xE0;
  // PCM24Fixed in a masked frame gives (2 << 2) | 2 = 0x0A when the kept bits are 0.
  Bytes[0] = static_cast<uint8_t>(kept | (GetCompressedPcmSampleCode(type) << 2) | static_cast<uint8_t>(kind));
  // One byte holds the count, so it must not exceed 255.
  Bytes[1] = static_cast<uint8_t>(channels);
}

void CompressedPcmFrameHeader::Set(AudioCodecType type, uint32_t channels, uint64_t samples) noexcept {
  SetKind(CompressedPcmFrameKind::Silent, type, channels);
  // 960 samples, 0x03C0, become the bytes 0x03 and 0xC0.
  Bytes[2] = static_cast<uint8_t>(samples >> 8);
  Bytes[3] = static_cast<uint8_t>(samples);
}

void CompressedPcmFrameHeader::SetFull(AudioCodecType type, uint32_t channels) noexcept {
  SetKind(CompressedPcmFrameKind::Full, type, channels);
}

void ChannelBitMask::Resize(uint64_t bits, bool value) {
  const uint64_t old = _bits;
  _bytes.resize(static_cast<size_t>((bits + 7) / 8), 0);
  _bits = bits;
  if (value) {
    for (uint64_t bit = old; bit < bits; ++bit) Set(bit);
  }
  // Shrinking from 10 bits to 5 keeps one byte and masks it with 0x1F, so a later growth finds
  // zeros there.
  if (bits < old && (bits & 7) != 0) _bytes.back() = static_cast<uint8_t>(_bytes.back() & ((1u << (bits & 7)) - 1));
}

void ChannelBitMask::Clear() noexcept { std::fill(_bytes.begin(), _bytes.end(), uint8_t{0}); }

void ChannelBitMask::SetAll() noexcept {
  std::fill(_bytes.begin(), _bytes.end(), uint8_t{0xFF});
  // Ten bits leave the bytes 0xFF and 0x03.
  if ((_bits & 7) != 0) _bytes.back() = static_cast<uint8_t>((1u << (_bits & 7)) - 1);
}

uint64_t ChannelBitMask::CountSet() const noexcept {
  uint64_t count = 0;
  for (const uint8_t byte : _bytes) count += static_cast<uint64_t>(std::popcount(byte));
  return count;
}

CompressedPcmMaskedHeader::CompressedPcmMaskedHeader(AudioCodecType type, const ChannelBitMask& mask) : Mask(mask) {
  Header.SetKind(CompressedPcmFrameKind::Masked, type, static_cast<uint32_t>(mask.GetBitCount()));
}

}  // namespace media
