#pragma once
// The four-byte header of an MPEG-1, MPEG-2 or MPEG-2.5 audio frame of layer I, II or III, read
// from bytes that anyone may have written: only headers the decoder can take are accepted, and
// the frame length is computed from the standard tables, never taken from the bytes. Values;
// any thread.

#include <cstdint>

namespace MPEG {

inline constexpr uint32_t kFrameHeaderBytes = 4;
// The most samples per channel one frame holds (layer II, and layer III of MPEG-1).
inline constexpr uint32_t kMaxSamplesPerFrame = 1152;
// The longest frame a header can give: a padded layer II frame of 160 kbit/s at 8 kHz.
inline constexpr uint32_t kMaxFrameBytes = 144 * 160000 / 8000 + 1;
// The sample rates in Hz by FrameHeader::SampleRateIndex: MPEG-1, then MPEG-2, then MPEG-2.5.
inline constexpr uint32_t kSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

struct FrameHeader {
  uint16_t Version = 0;          // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  uint16_t Layer = 0;            // 1 to 3
  uint16_t Mode = 0;             // the header's channel mode: 0 stereo ... 3 single channel
  uint16_t ModeExtension = 0;
  uint16_t Emphasis = 0;
  uint16_t PaddingBytes = 0;     // 4 for a padded layer I frame, 1 for the other layers
  uint32_t Flags = 0;            // 1 copyright, 2 original, 4 CRC protected
  int32_t PrivateBit = 0;
  int32_t BitRateIndex = 0;
  uint32_t BitRate = 0;          // kbit/s
  int32_t SampleRateIndex = 0;   // 0 to 8, into kSampleRates
  uint32_t SampleRate = 0;       // Hz
  uint32_t Channels = 0;
  uint32_t SamplesPerFrame = 0;  // per channel
  uint32_t FrameLength = 0;      // bytes, header included

  bool IsCrcProtected() const noexcept { return (Flags & 4) != 0; }
};

// Reads the header at `bytes` (four bytes). False for anything but a sync word with a defined
// version, layer, bit rate, sample rate and emphasis; free-format frames (bit-rate index 0),
// whose length only the next header tells, are not taken.
bool ParseFrameHeader(const uint8_t* bytes, FrameHeader& header) noexcept;

// The standard bit rate in kbit/s of a version (1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5), a layer (1 to 3)
// and a bit-rate index (1 to 14); 0 for index 0, free format.
uint32_t GetStandardBitRate(uint16_t version, uint16_t layer, uint32_t index) noexcept;

// Whether two headers belong to one stream: the same version, layer, sample rate and channel
// count. A decoder follows one stream and takes other headers for stray bytes.
bool IsSameStream(const FrameHeader& a, const FrameHeader& b) noexcept;

// Bytes of a layer III frame's side information (after the header and its CRC word); 0 for the
// other layers.
uint32_t GetSideInfoBytes(const FrameHeader& header) noexcept;

// Bytes of a layer III frame's main data: what follows its side information; 0 for the other
// layers.
uint32_t GetMainDataBytes(const FrameHeader& header) noexcept;

// For a layer III frame (its whole bytes, `size` of them): how many bytes before its own main
// data the frame's data begins in the bit reservoir (the side information's main-data offset,
// at most 511 in MPEG-1 and 255 in MPEG-2 and 2.5). 0 for the other layers and for a frame too
// short to tell.
uint32_t GetMainDataBegin(const FrameHeader& header, const uint8_t* frame, uint64_t size) noexcept;

// For a layer III frame (its whole bytes, `size` of them): how many frames back the frame's data
// begins in the bit reservoir, from the side information's main-data offset over the data bytes
// one frame holds, rounded up. 0 for the other layers and for a frame too short to tell.
uint32_t GetReservoirFrames(const FrameHeader& header, const uint8_t* frame, uint64_t size) noexcept;

}  // namespace MPEG
