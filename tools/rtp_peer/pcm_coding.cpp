/*
 * Converts between float samples and the bytes of PCM payloads, and turns payload sizes into frame
 * counts. Both directions walk the samples one at a time, moving the byte pointer by the sample's
 * width, and build values with shifts so that the host's byte order does not matter. A codec that
 * is not PCM ends the loop at once with the output untouched.
 */
#include "pcm_coding.h"

#include <cmath>
#include <cstring>

namespace rtp_peer {

namespace {

// At 16 bits the scale is 32768: 0.5 becomes 16384, 1.0 gives 32768 and is clamped to 32767, and
// -1.0 gives -32768, which fits.
int64_t ToInteger(float sample, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  const double max = scale - 1;
  // NaN fails both comparisons below and would reach the integer cast, whose result is then
  // undefined.
  if (std::isnan(sample)) return 0;
  const double value = std::nearbyint(static_cast<double>(sample) * scale);
  return static_cast<int64_t>(value > max ? max : value < -scale ? -scale : value);
}

}  // namespace

void EncodeSamples(Codec codec, bool msb24, const float* samples, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    switch (codec) {
      case Codec::Pcm16: {
        const auto value = static_cast<uint16_t>(ToInteger(samples[i], 16));
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
        out += 2;
        break;
      }
      case Codec::Pcm24: {
        const auto value = static_cast<uint32_t>(ToInteger(samples[i], 24));
        const uint8_t low = static_cast<uint8_t>(value), mid = static_cast<uint8_t>(value >> 8),
                      high = static_cast<uint8_t>(value >> 16);
        // The value 0x123456 goes out as 12 34 56 with msb24 and as 56 34 12 without.
        out[0] = msb24 ? high : low;
        out[1] = mid;
        out[2] = msb24 ? low : high;
        out += 3;
        break;
      }
      case Codec::Pcm32:
      case Codec::PcmFloat: {
        uint32_t value;
        if (codec == Codec::Pcm32) {
          value = static_cast<uint32_t>(ToInteger(samples[i], 32));
        } else {
          std::memcpy(&value, &samples[i], 4);
        }
        for (int b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(value >> (8 * b));
        out += 4;
        break;
      }
      default:
        return;
    }
  }
}

void DecodeSamples(Codec codec, bool msb24, const uint8_t* in, size_t count, float* samples) {
  for (size_t i = 0; i < count; ++i) {
    switch (codec) {
      case Codec::Pcm16:
        samples[i] = static_cast<float>(static_cast<int16_t>(in[0] | in[1] << 8) / 32768.0);
        in += 2;
        break;
      case Codec::Pcm24: {
        const uint32_t low = msb24 ? in[2] : in[0], high = msb24 ? in[0] : in[2];
        int32_t value = static_cast<int32_t>(low | uint32_t{in[1]} << 8 | high << 16);
        // Bit 23 is the sign: 0xFFFFFF is 16777215, and taking 16777216 away gives -1.
        if (value & 0x800000) value -= 0x1000000;
        samples[i] = static_cast<float>(value / 8388608.0);
        in += 3;
        break;
      }
      case Codec::Pcm32:
      case Codec::PcmFloat: {
        uint32_t value = 0;
        for (int b = 0; b < 4; ++b) value |= uint32_t{in[b]} << (8 * b);
        if (codec == Codec::Pcm32) {
          samples[i] = static_cast<float>(static_cast<int32_t>(value) / 2147483648.0);
        } else {
          std::memcpy(&samples[i], &value, 4);
        }
        in += 4;
        break;
      }
      default:
        return;
    }
  }
}

size_t PcmPayloadFrames(const StreamFormat& format, size_t payloadBytes) {
  const size_t frameBytes = size_t{format.channels} * BytesPerSample(format.codec);
  // A zero frame size would make the remainder a division by zero. An empty payload also ends as 0
  // frames, which the receiver counts as a bad payload.
  if (frameBytes == 0 || payloadBytes % frameBytes != 0) return 0;
  return payloadBytes / frameBytes;
}

}  // namespace rtp_peer
