/*
 * Turns interleaved float audio into compressed-PCM frames and back. The encoder runs every sample
 * through its channel's gate, zeroes what the gate rejects, and grows a frame until the frame
 * length or the size limit stops it; the channels that passed at least one sample then decide
 * whether it goes out full, masked or silent. The gates live as long as the encoder, so
 * consecutive Encode calls must carry consecutive audio. Decoding keeps no state and takes the
 * sample type from the frame itself.
 */
#include "compressed_pcm.h"

#include <algorithm>
#include <cmath>

#include "pcm_coding.h"

namespace rtp_peer {

namespace {

constexpr double kEpsilon = 2.220446049250313e-15;

// The share of the remaining distance the envelope covers per sample for a time constant of `ms`.
// At 48000 Hz, 28.912 ms is about 1388 samples and gives 0.00072, while 0.016927 ms is under one
// sample and gives 0.71. A time of zero gives 1, an envelope that follows at once.
double Coefficient(double ms, uint32_t rate) {
  if (ms <= kEpsilon || rate == 0) return 1.0;
  return 1.0 - std::max(kEpsilon, std::exp(-1.0 / (ms * 0.001 * rate)));
}

uint8_t SampleCode(Codec codec) {
  switch (codec) {
    case Codec::Pcm16: return 1;
    case Codec::Pcm24: return 2;
    case Codec::Pcm32: return 3;
    case Codec::PcmFloat: return 4;
    // Code 0 is one the decoder refuses, so only the four PCM types make a readable frame.
    default: return 0;
  }
}

std::optional<Codec> CodecOfSampleCode(uint8_t code) {
  switch (code) {
    case 1: return Codec::Pcm16;
    case 2: return Codec::Pcm24;
    case 3: return Codec::Pcm32;
    case 4: return Codec::PcmFloat;
    default: return std::nullopt;
  }
}

enum : uint8_t { kFull = 1, kMasked = 2, kSilent = 3 };

}  // namespace

NoiseGate::NoiseGate(uint32_t sampleRate, double thresholdDb, double holdMs)
    : _attack(Coefficient(0.016927, sampleRate)),
      _release(Coefficient(28.912, sampleRate)),
      _pole(1.0 - std::max(kEpsilon, 31.41592653589793 / sampleRate)),
      _threshold(std::pow(10.0, thresholdDb / 20.0)) {
  const double hold = sampleRate * holdMs / 1000.0;
  // A hold of 10 ms at 48000 Hz is 480 samples. The upper limit is tested before the cast, as a
  // double too large for uint32_t has no defined conversion; the floor of 1 keeps the countdown in
  // Process from starting at 0 and wrapping.
  _hold = hold >= 4294967295.0 ? 4294967295u : std::max<uint32_t>(1, static_cast<uint32_t>(hold));
}

// Must see each channel's samples in order, since filter and envelope build on the previous one.
// The filter passes changes and lets a constant offset decay towards 0, so DC alone does not hold
// the gate open. The envelope then climbs quickly and falls slowly. The counter is loaded when the
// gate opens and runs down only on samples at or below the threshold: with a hold of 480 and no
// louder sample between, 479 still pass and the 480th is rejected.
bool NoiseGate::Process(double sample) {
  const double filtered = _previousFiltered * _pole + sample - _previousInput;
  _previousInput = sample;
  _previousFiltered = filtered;
  const double rise = std::fabs(filtered) - _envelope;
  _envelope = std::max(0.0, _envelope + (rise >= 0 ? _attack : _release) * rise);
  if (_envelope > _threshold) {
    if (!_open) {
      _open = true;
      _counter = _hold;
    }
    return true;
  }
  if (!_open) return false;
  if (--_counter == 0) _open = false;
  return _open;
}

CompressedPcmEncoder::CompressedPcmEncoder(const StreamFormat& format)
    : _format(format), _bytesPerSample(BytesPerSample(format.cpcmSampleType)) {
  for (uint16_t c = 0; c < format.channels; ++c) _gates.emplace_back(format.sampleRate, format.gateThresholdDb, format.gateHoldMs);
}

std::vector<EncodedFrame> CompressedPcmEncoder::Encode(const float* frames, size_t count) {
  std::vector<EncodedFrame> encoded;
  const size_t channels = _format.channels;
  const size_t maskBytes = (channels + 7) / 8;
  const size_t frameSamples = std::max<uint32_t>(1, _format.FrameSamples());
  // Gating writes zeros, so it works on a copy and leaves the caller's buffer alone.
  std::vector<float> gated(frames, frames + count * channels);
  std::vector<bool> mask(channels);
  size_t position = 0;
  while (position < count) {
    const size_t available = std::min(frameSamples, count - position);
    std::fill(mask.begin(), mask.end(), false);
    size_t taken = 0;
    for (size_t k = 1; k <= available; ++k) {
      const std::vector<bool> before = mask;
      float* frame = &gated[(position + k - 1) * channels];
      for (size_t c = 0; c < channels; ++c) {
        if (_gates[c].Process(frame[c])) {
          mask[c] = true;
        } else {
          frame[c] = 0.0f;
        }
      }
      const size_t active = static_cast<size_t>(std::count(mask.begin(), mask.end(), true));
      // The size is worked out anew for each added sample frame because a channel that opens late
      // is stored from the start of the encoded frame. For two 16-bit channels, one open counts 4
      // + 2k, and both open 4k + 1.
      const size_t length = active == channels ? channels * _bytesPerSample * k + 1
                            : active > 0       ? 2 + maskBytes + active * _bytesPerSample * k + 1
                                               : 4;
      if (length >= _format.maxEncodedLength) {
        mask = before;  // the gates have seen this frame; the next encoded frame starts with it
        break;
      }
      taken = k;
    }
    if (taken == 0) break;  // not even one sample frame fits: nothing more can be encoded
    const size_t active = static_cast<size_t>(std::count(mask.begin(), mask.end(), true));
    EncodedFrame out;
    out.samples = static_cast<uint32_t>(taken);
    // The sample code sits above the two kind bits: a silent 16-bit frame starts with 1 << 2 | 3 =
    // 7, a full 24-bit one with 2 << 2 | 1 = 9.
    const uint8_t code = static_cast<uint8_t>(SampleCode(_format.cpcmSampleType) << 2);
    if (active == 0) {
      out.bytes = {static_cast<uint8_t>(kSilent | code), static_cast<uint8_t>(channels),
                   static_cast<uint8_t>(taken >> 8), static_cast<uint8_t>(taken)};
    } else if (active == channels) {
      out.bytes = {static_cast<uint8_t>(kFull | code), static_cast<uint8_t>(channels)};
      out.bytes.resize(2 + taken * channels * _bytesPerSample);
      EncodeSamples(_format.cpcmSampleType, false, &gated[position * channels], taken * channels, out.bytes.data() + 2);
    } else {
      out.bytes = {static_cast<uint8_t>(kMasked | code), static_cast<uint8_t>(channels)};
      out.bytes.resize(2 + maskBytes);
      for (size_t c = 0; c < channels; ++c) {
        // Channel 9 is bit 1 of the second mask byte; the decoder reads the bits in the same
        // order.
        if (mask[c]) out.bytes[2 + c / 8] |= static_cast<uint8_t>(1 << (c % 8));
      }
      for (size_t k = 0; k < taken; ++k) {
        for (size_t c = 0; c < channels; ++c) {
          if (!mask[c]) continue;
          const size_t at = out.bytes.size();
          out.bytes.resize(at + _bytesPerSample);
          EncodeSamples(_format.cpcmSampleType, false, &gated[(position + k) * channels + c], 1, out.bytes.data() + at);
        }
      }
    }
    encoded.push_back(std::move(out));
    position += taken;
  }
  return encoded;
}

std::optional<std::vector<float>> DecodeCompressedPcm(const StreamFormat& format, const uint8_t* data, size_t size) {
  if (size < 2) return std::nullopt;
  const uint8_t kind = data[0] & 3;
  const std::optional<Codec> codec = CodecOfSampleCode((data[0] >> 2) & 7);
  const size_t channels = data[1];
  if (!codec || channels == 0 || channels != format.channels) return std::nullopt;
  const size_t bytes = BytesPerSample(*codec);
  if (kind == kSilent) {
    if (size != 4) return std::nullopt;
    return std::vector<float>(size_t{static_cast<uint16_t>(data[2] << 8 | data[3])} * channels, 0.0f);
  }
  if (kind == kFull) {
    const size_t payload = size - 2;
    // Only whole sample frames are accepted: for 16-bit stereo the payload must be a multiple of 4
    // bytes.
    if (payload == 0 || payload % (channels * bytes) != 0) return std::nullopt;
    std::vector<float> frames(payload / bytes);
    DecodeSamples(*codec, false, data + 2, frames.size(), frames.data());
    return frames;
  }
  if (kind == kMasked) {
    const size_t header = 2 + (channels + 7) / 8;
    if (size <= header) return std::nullopt;
    std::vector<size_t> active;
    for (size_t c = 0; c < channels; ++c) {
      if (data[2 + c / 8] & (1 << (c % 8))) active.push_back(c);
    }
    const size_t payload = size - header;
    // A mask with no channel set is refused first, which also keeps the remainder from dividing by
    // zero.
    if (active.empty() || payload % (active.size() * bytes) != 0) return std::nullopt;
    const size_t count = payload / (active.size() * bytes);
    // Channels missing from the mask keep the zeros they are filled with here.
    std::vector<float> frames(count * channels, 0.0f);
    const uint8_t* in = data + header;
    for (size_t k = 0; k < count; ++k) {
      for (size_t c : active) {
        DecodeSamples(*codec, false, in, 1, &frames[k * channels + c]);
        in += bytes;
      }
    }
    return frames;
  }
  return std::nullopt;
}

}  // namespace rtp_peer
