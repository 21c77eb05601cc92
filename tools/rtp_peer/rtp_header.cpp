/*
 * Packs and unpacks header fields byte by byte, so neither alignment nor the host's byte order
 * matters. The readers test the size first and leave the result untouched when it is too short;
 * the writers take no size and rely on the caller's buffer. The fragment functions handle only the
 * bytes after the fixed header, so a complete fragment needs both writers.
 */
#include "rtp_header.h"

namespace rtp_peer {

namespace {

void Put16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint16_t Get16(const uint8_t* in) { return static_cast<uint16_t>(in[0] << 8 | in[1]); }

uint32_t Get32(const uint8_t* in) {
  // Widening before the shift matters: a byte of 0x80 or more shifted by 24 as a plain int would
  // reach the sign bit.
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 | static_cast<uint32_t>(in[2]) << 8 | in[3];
}

}  // namespace

void WriteRtpHeader(const RtpHeader& header, uint8_t* out) {
  // The masks keep an oversized field from spilling into its neighbours. Version 2 alone gives
  // 0x80, with the extension bit 0x90.
  out[0] = static_cast<uint8_t>((header.version & 3) << 6 | (header.padding ? 0x20 : 0) | (header.extension ? 0x10 : 0) |
                                (header.csrcCount & 0x0F));
  out[1] = static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7F));
  Put16(out + 2, header.sequence);
  Put32(out + 4, header.timestamp);
  Put32(out + 8, header.ssrc);
}

bool ReadRtpHeader(const uint8_t* data, size_t size, RtpHeader& header) {
  if (size < kRtpHeaderBytes) return false;
  header.version = data[0] >> 6;
  header.padding = data[0] & 0x20;
  header.extension = data[0] & 0x10;
  header.csrcCount = data[0] & 0x0F;
  header.marker = data[1] & 0x80;
  header.payloadType = data[1] & 0x7F;
  header.sequence = Get16(data + 2);
  header.timestamp = Get32(data + 4);
  header.ssrc = Get32(data + 8);
  return true;
}

void WriteFragmentHeader(const FragmentInfo& fragment, uint8_t* out) {
  out[kRtpHeaderBytes + 0] = 0x00;
  out[kRtpHeaderBytes + 1] = 0x01;
  out[kRtpHeaderBytes + 2] = 0x00;
  out[kRtpHeaderBytes + 3] = 0x00;
  Put16(out + 16, fragment.index);
  Put16(out + 18, fragment.count);
}

bool ReadFragmentHeader(const uint8_t* data, size_t size, FragmentInfo& fragment) {
  if (size < kFragmentHeaderBytes) return false;
  fragment.index = Get16(data + 16);
  fragment.count = Get16(data + 18);
  return true;
}

}  // namespace rtp_peer
