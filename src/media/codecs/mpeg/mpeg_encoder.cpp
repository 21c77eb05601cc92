/*
 * Normalises encoder parameter records and makes the encoder for the requested layer. Validate
 * edits the record in place, snapping bit rates through SnapBitRate; Create hands a record to the
 * layer's class and runs Setup on it. Create does not call Validate, so a caller that wants those
 * checks must run it first.
 */
#include "media/codecs/mpeg/mpeg_encoder.h"

#include <algorithm>
#include <initializer_list>

#include "media/codecs/mpeg/mpeg_encoder_layer2.h"
#include "media/codecs/mpeg/mpeg_encoder_layer3.h"
#include "media/codecs/mpeg/mpeg_frame_header.h"

namespace MPEG {
namespace {

// Both libraries' tables are built once, at start, and kept until the process ends.
const impl::LibraryTablesUse g_layer2Tables = impl::UseTwoLameTables();
const impl::LibraryTablesUse g_layer3Tables = impl::UseLameTables();

bool IsOneOf(int32_t value, std::initializer_list<int32_t> list) {
  for (const int32_t item : list) {
    if (value == item) return true;
  }
  return false;
}

}  // namespace

void EncoderParams::Defaults(uint16_t layer) {
  *this = EncoderParams();
  if (layer == 3) {
    Layer = 3;
    Quality = 3;
    VbrQuality = 4;
  }
}

bool EncoderParams::HasValidSampleRate() const {
  return std::ranges::count(kSampleRates, InSampleRate) != 0;
}

// Scans upwards from index 1, because index 0 means free format in an MPEG header and 15 is
// forbidden. For layer II at 44100 Hz a request of 200 gives 224, and 500 gives the last entry,
// 384.
int32_t EncoderParams::SnapBitRate(int32_t kbps) const {
  if (Layer < 1 || Layer > 3) return 0;
  const uint32_t outRate = OutSampleRate != 0 ? OutSampleRate : InSampleRate;
  // The MPEG-1 table from 30000 Hz on, below it the one MPEG-2 and MPEG-2.5 share.
  const uint16_t version = outRate >= 30000 ? 1 : 2;
  constexpr uint32_t kLastIndex = 14;
  for (uint32_t index = 1; index < kLastIndex; ++index) {
    const auto rate = static_cast<int32_t>(GetStandardBitRate(version, Layer, index));
    if (rate >= kbps) return rate;
  }
  return static_cast<int32_t>(GetStandardBitRate(version, Layer, kLastIndex));
}

bool EncoderParams::Validate() {
  // The negated comparison also refuses a NaN scale.
  if (Channels > 2 || Channels < 0 || !(Scale > 0)) return false;
  if ((Flags & (kFlagCbr | kFlagVbr | kFlagAbr)) == 0) Flags |= kFlagCbr;
  const bool vbr = (Flags & kFlagVbr) != 0;
  switch (Layer) {
    case 3:
      // An explicit single channel demands mode 3. For 0 or 2 channels only dual channel is
      // refused.
      if (Channels == 1 ? Mode != 3 : Mode == 2) return false;
      Quality = std::min(Quality, 9);
      VbrQuality = std::min(VbrQuality, 9);
      BitRate = BitRate == 0 ? 192 : SnapBitRate(BitRate);
      if (vbr && MaxBitRate != 0) MaxBitRate = SnapBitRate(MaxBitRate);
      return true;
    case 2:
      if (!HasValidSampleRate() || (OutSampleRate != 0 && OutSampleRate != InSampleRate) ||
          (Flags & (kFlagVbr | kFlagAbr)) != 0) {
        return false;
      }
      BitRate = BitRate == 0 ? 192 : SnapBitRate(BitRate);
      // The combinations of mode and rate that layer II forbids.
      if (InSampleRate >= 32000) {
        // The rate is already snapped, so exact comparisons suffice: at 44100 Hz a mode 3 request
        // for 200 has become 224 and is refused.
        if (Mode == 3 ? IsOneOf(BitRate, {224, 256, 320, 384})
                      : IsOneOf(BitRate, {32, 48, 56, 80})) {
          return false;
        }
      }
      Flags &= ~kLayer3OnlyFlags;
      return true;
    default:
      return false;
  }
}

std::unique_ptr<Encoder> Encoder::Create(const EncoderParams& params) {
  std::unique_ptr<Encoder> encoder;
  if (params.Layer == 2) {
    // The table's rates below 16000 Hz are MPEG-2.5, which has no layer II.
    if (!params.HasValidSampleRate() || params.InSampleRate < 16000) return nullptr;
    encoder = std::make_unique<implEncoderLayer2>(params);
  } else if (params.Layer == 3) {
    encoder = std::make_unique<implEncoderLayer3>(params);
  } else {
    return nullptr;
  }
  if (encoder->Setup() != kStatusOk) return nullptr;
  return encoder;
}

}  // namespace MPEG
