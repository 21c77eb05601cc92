/*
 * Encodes PCM to MPEG layer II through TwoLAME. Setup turns the kept parameters into a library
 * state and works out the largest frame it can emit. The encode calls arrive in EncodeSamples,
 * which picks the library entry for the sample type, converting to 32-bit float where there is
 * none in use, and makes the call inside Run. Run and Flush share a count of the samples the
 * library still holds, from which they tell beforehand whether the output fits the caller's
 * buffer.
 */
#include "media/codecs/mpeg/mpeg_encoder_layer2.h"

#include <twolame.h>

#include <algorithm>
#include <limits>

#include "convert/element_convert.h"
#include "foundation/workers/shared_init_guard.h"

namespace MPEG {
namespace {

// Must be constant-initialized: mpeg_encoder.cpp acquires this guard from one of its own static
// initializers, and the order of dynamic initialization between source files is not fixed.
constinit SharedInitGuard g_twoLameTables;

// Runs the library once, through a frame of silence, so that its lazily filled static tables
// exist before any encoder of ours runs.
void BuildTwoLameTables() {
  twolame_options* options = twolame_init();
  if (options == nullptr) return;
  twolame_set_in_samplerate(options, 48000);
  twolame_set_num_channels(options, 2);
  // The same psychoacoustic model that Setup selects, so the warm-up runs the code the encoders
  // will use.
  twolame_set_psymodel(options, 3);
  if (twolame_init_params(options) == 0) {
    // One whole stereo frame, 2 x 1152 = 2304 values, since with fewer the library would only
    // buffer the samples and not encode.
    std::vector<short> silence(2 * TWOLAME_SAMPLES_PER_FRAME, 0);
    std::vector<unsigned char> out(16384);
    twolame_encode_buffer_interleaved(options, silence.data(), TWOLAME_SAMPLES_PER_FRAME,
                                      out.data(), static_cast<int>(out.size()));
    twolame_encode_flush(options, out.data(), static_cast<int>(out.size()));
  }
  twolame_close(&options);
}

bool IsLayer2Rate(uint32_t rate) {
  for (const uint32_t valid : {16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
    if (rate == valid) return true;
  }
  return false;
}

// Sets `channels` in every case: 1 for mode 3, otherwise 2. A mode outside 0 to 3 is taken as
// plain stereo.
TWOLAME_MPEG_mode ToTwoLameMode(uint16_t mode, int& channels) {
  channels = 2;
  switch (mode) {
    case 1: return TWOLAME_JOINT_STEREO;
    case 2: return TWOLAME_DUAL_CHANNEL;
    case 3: channels = 1; return TWOLAME_MONO;
    default: return TWOLAME_STEREO;
  }
}

}  // namespace

namespace impl {
// The returned object cannot be copied; it is built directly in the caller's variable, so one
// Acquire is matched by one Release.
LibraryTablesUse UseTwoLameTables() { return LibraryTablesUse(g_twoLameTables, &BuildTwoLameTables); }
}  // namespace impl

implEncoderLayer2::implEncoderLayer2(const EncoderParams& params)
    : EncoderCommon(params, g_twoLameTables, &BuildTwoLameTables) {}

implEncoderLayer2::~implEncoderLayer2() { Close(); }

// May be called repeatedly. Clearing the options makes Run refuse further calls, and the zero
// frame size sends MaxOutputBytes back to its fallback.
void implEncoderLayer2::Close() {
  if (_options == nullptr) return;
  twolame_close(&_options);
  _options = nullptr;
  _channels = 0;
  _frameLength = 0;
  _maxFrameBytes = 0;
  _pendingSamples = 0;
}

// Starts from a closed state, so it can run again on the same object. The clamped values are
// written back to the kept parameters, where GetParams shows them.
int implEncoderLayer2::Setup() {
  Close();
  EncoderParams& p = _params;
  // Layer II has no resampling.
  if ((p.OutSampleRate != 0 && p.OutSampleRate != p.InSampleRate) ||
      !IsLayer2Rate(p.InSampleRate) || p.Scale < 0) {
    return kStatusFailed;
  }
  // Limits the range only and does not snap to the table: at 44100 Hz 500 becomes 384, but 200
  // stays 200.
  p.BitRate = p.InSampleRate < 32000 ? std::clamp(p.BitRate, 8, 160)
                                     : std::clamp(p.BitRate, 32, 384);
  const bool vbr = (p.Flags & kFlagVbr) != 0;
  // From here on a VBR maximum is at least the minimum and so never 0; the frame size bound below
  // depends on it.
  if (vbr && p.MaxBitRate < p.BitRate) p.MaxBitRate = p.BitRate;
  // A maximum without VBR is refused, not ignored, so a CBR record must carry 0 there.
  if ((p.Flags & kFlagAbr) != 0 || (!vbr && p.MaxBitRate != 0) || p.Channels > 2) {
    return kStatusFailed;
  }
  // Only upper limits are applied. A negative quality later counts as quick mode off, and a
  // negative VBR level is passed on unchanged.
  p.Quality = std::min(p.Quality, 100);
  p.VbrQuality = std::min(p.VbrQuality, 20);

  _options = twolame_init();
  if (_options == nullptr) return kStatusFailed;
  twolame_set_in_samplerate(_options, static_cast<int>(p.InSampleRate));
  twolame_set_out_samplerate(_options, static_cast<int>(p.OutSampleRate != 0 ? p.OutSampleRate
                                                                             : p.InSampleRate));
  int channels = 2;
  const TWOLAME_MPEG_mode mode = ToTwoLameMode(p.Mode, channels);
  twolame_set_num_channels(_options, channels);
  twolame_set_mode(_options, mode);
  // Must follow the count derived from the mode, which it replaces. The result is read back into
  // _channels below and sizes the sample conversion.
  if (p.Channels != 0) twolame_set_num_channels(_options, p.Channels);
  twolame_set_bitrate(_options, p.BitRate);
  twolame_set_psymodel(_options, 3);
  if (p.Quality > 0) {
    twolame_set_quick_mode(_options, 1);
    twolame_set_quick_count(_options, p.Quality + 1);
  } else {
    twolame_set_quick_mode(_options, 0);
  }
  // Without padding, CBR frames all have one length, which the capacity check in Run relies on:
  // 192 kbit/s at 44100 Hz gives 626 bytes.
  twolame_set_padding(_options, TWOLAME_PAD_NO);
  if (vbr) {
    twolame_set_VBR(_options, 1);
    if (p.MaxBitRate != 0) twolame_set_VBR_max_bitrate_kbps(_options, p.MaxBitRate);
    twolame_set_VBR_level(_options, static_cast<float>(p.VbrQuality));
  } else {
    twolame_set_VBR(_options, 0);
  }
  twolame_set_copyright(_options, (p.Flags & kFlagCopyright) != 0);
  twolame_set_original(_options, (p.Flags & kFlagOriginal) != 0);
  twolame_set_error_protection(_options, (p.Flags & kFlagCrc) != 0);
  twolame_set_scale(_options, static_cast<float>(p.Scale));
  twolame_set_emphasis(_options, TWOLAME_EMPHASIS_N);
  // A configuration the library refuses would encode nothing: report it instead.
  if (twolame_init_params(_options) != 0) {
    Close();
    return kStatusFailed;
  }
  _channels = twolame_get_num_channels(_options);
  _frameLength = twolame_get_framelength(_options);
  // Without padding a frame at b kbit/s holds 144 x b x 1000 / rate bytes, so a VBR frame is at
  // most as long as one at the VBR maximum.
  _maxFrameBytes = vbr ? std::max(_frameLength, static_cast<int>(144000LL * p.MaxBitRate /
                                                                  p.InSampleRate))
                       : _frameLength;
  _pendingSamples = 0;
  return kStatusOk;
}

// Rounds up to whole frames and adds four. Samples already pending complete no more frames than
// the rounding allows for, so a buffer of this size passes the check in Run unless the result was
// capped at the int maximum. With 626-byte frames, 4000 samples give (4 + 4) x 626 = 5008 bytes.
// Before Setup 2048 bytes per frame are assumed.
int implEncoderLayer2::MaxOutputBytes(uint32_t samplesPerChannel) const {
  const uint64_t frameLength = _maxFrameBytes > 0 ? static_cast<uint64_t>(_maxFrameBytes) : 2048;
  const uint64_t frames =
      std::max<uint64_t>(1, (uint64_t{samplesPerChannel} + TWOLAME_SAMPLES_PER_FRAME - 1) /
                                TWOLAME_SAMPLES_PER_FRAME);
  return static_cast<int>(
      std::min<uint64_t>(frameLength * (frames + 4), std::numeric_limits<int>::max()));
}

// Runs one library call, which returns a byte count or a negative error, between the capacity
// check and the update of the pending count.
template <class Call>
int implEncoderLayer2::Run(int samplesPerChannel, int capacity, int& written, Call&& call) {
  written = 0;
  if (_options == nullptr || samplesPerChannel < 0) return kStatusFailed;
  // The library does not notice a buffer too small for the frames it completes: it reports
  // success and drops them. So the frames this call completes must fit before it runs.
  const uint64_t frames =
      (uint64_t{_pendingSamples} + uint64_t(samplesPerChannel)) / TWOLAME_SAMPLES_PER_FRAME;
  // With 1000 samples pending, 1500 more complete two frames and leave 196. A refusal here comes
  // before the library has seen the samples, so the caller can repeat the same call with a larger
  // buffer. A call that completes no frame passes even with capacity 0.
  if (frames * uint64_t(_maxFrameBytes) > uint64_t(std::max(capacity, 0))) {
    return kStatusBufferTooSmall;
  }
  const int result = call();
  if (result >= 0) {
    written = result;
    _pendingSamples = static_cast<uint32_t>((_pendingSamples + uint64_t(samplesPerChannel)) %
                                            TWOLAME_SAMPLES_PER_FRAME);
    return kStatusOk;
  }
  return result == -2 ? kStatusBufferTooSmall : kStatusFailed;
}

// The results point into _converted, which only grows and is overwritten by the next conversion.
// Interleaved input is converted as one block; for planar input the right channel is placed
// directly after the left, at element 1152 for 1152 samples per channel.
std::pair<const float*, const float*> implEncoderLayer2::ToFloat32(const Samples& samples) {
  const size_t perChannel = size_t(samples.perChannel);
  const size_t total = perChannel * size_t(_channels);
  if (_converted.size() < total) _converted.resize(total);
  float* left = _converted.data();
  if (!samples.planar) {
    convert::ConvertSamplesToFloat32(left, samples.left, total, 1, samples.bits, samples.isFloat);
    return {left, left};
  }
  convert::ConvertSamplesToFloat32(left, samples.left, perChannel, 1, samples.bits,
                                   samples.isFloat);
  // With a single channel the left array stands in for the right one, so neither pointer is null.
  if (_channels < 2 || samples.right == nullptr) return {left, left};
  float* right = left + perChannel;
  convert::ConvertSamplesToFloat32(right, samples.right, perChannel, 1, samples.bits,
                                   samples.isFloat);
  return {left, right};
}

int implEncoderLayer2::EncodeSamples(const Samples& samples, uint8_t* out, int capacity,
                                     int& written) {
  const int n = samples.perChannel;
  // The lambda runs only after Run has checked the state and the count, so ToFloat32 meets neither
  // a closed encoder nor a negative length.
  return Run(n, capacity, written, [&] {
    if (samples.bits == 16) {
      return samples.planar ? twolame_encode_buffer(_options, samples.Left<short>(),
                                                    samples.Right<short>(), n, out, capacity)
                            : twolame_encode_buffer_interleaved(_options, samples.Left<short>(),
                                                                n, out, capacity);
    }
    if (samples.bits == 32 && samples.isFloat) {
      return samples.planar
                 ? twolame_encode_buffer_float32(_options, samples.Left<float>(),
                                                 samples.Right<float>(), n, out, capacity)
                 : twolame_encode_buffer_float32_interleaved(_options, samples.Left<float>(), n,
                                                             out, capacity);
    }
    // Left over are doubles and 32-bit integers; as floats the integers keep 24 significant bits.
    const auto [left, right] = ToFloat32(samples);
    return samples.planar
               ? twolame_encode_buffer_float32(_options, left, right, n, out, capacity)
               : twolame_encode_buffer_float32_interleaved(_options, left, n, out, capacity);
  });
}

// Needs a check of its own: fewer than 1152 samples are pending, so Run, given 0 new ones, counts
// no completed frame and would accept any capacity.
int implEncoderLayer2::Flush(uint8_t* out, int capacity, int& written) {
  // The library emits at most one frame, padded, for the samples it still holds.
  if (_pendingSamples > 0 && capacity < _maxFrameBytes) {
    written = 0;
    return kStatusBufferTooSmall;
  }
  const int status =
      Run(0, capacity, written, [&] { return twolame_encode_flush(_options, out, capacity); });
  // Run added 0 samples and so left the count as it was, but the flush has emptied the library.
  // After a failure the count stays.
  if (status == kStatusOk) _pendingSamples = 0;
  return status;
}

}  // namespace MPEG
