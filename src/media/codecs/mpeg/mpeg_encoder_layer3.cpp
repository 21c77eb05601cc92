/*
 * Encodes PCM to MPEG layer III through a LAME handle. Setup corrects the stored parameters, opens
 * the handle and passes the settings on; Close frees it. Encoding and flushing both go through
 * Run, which checks the handle and turns the library's result into a status and a byte count.
 * MaxOutputBytes reads the same stored parameters, so its answer follows what Setup made of them.
 * One guard at file scope covers the library's static tables for all encoders.
 */
#include "media/codecs/mpeg/mpeg_encoder_layer3.h"

#include <lame/lame.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "foundation/workers/shared_init_guard.h"

namespace MPEG {
namespace {

// Constant initialization makes the guard ready before any dynamic initializer runs, so an encoder
// built during static start-up can already use it.
constinit SharedInitGuard g_lameTables;

// Sets up an encoder once and runs a frame of silence through it, so that the library's static
// tables exist before any encoder of ours runs.
void BuildLameTables() {
  // Each failure just ends the warm-up, since there is no status to report here.
  lame_t lame = lame_init();
  if (lame == nullptr) return;
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_write_id3tag_automatic(lame, 0);
  if (lame_init_params(lame) >= 0) {
    // Interleaved stereo: 1152 samples for each of two channels, the channel count LAME assumes
    // when none is set.
    std::vector<short> silence(2 * 1152, 0);
    std::vector<unsigned char> out(16384);
    lame_encode_buffer_interleaved(lame, silence.data(), 1152, out.data(),
                                   static_cast<int>(out.size()));
    // The library may still hold the silence back for its next frame; flushing pads it out so that
    // a frame really is encoded.
    lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
  }
  lame_close(lame);
}

}  // namespace

namespace impl {
// Names the same guard and builder as the constructor below, so both kinds of use meet in one
// guard.
LibraryTablesUse UseLameTables() { return LibraryTablesUse(g_lameTables, &BuildLameTables); }
}  // namespace impl

implEncoderLayer3::implEncoderLayer3(const EncoderParams& params)
    : EncoderCommon(params, g_lameTables, &BuildLameTables) {}

// The base destructor can no longer reach this class's Close, so it is called here. The base part,
// which was given the table guard, is destroyed after the handle is gone.
implEncoderLayer3::~implEncoderLayer3() { Close(); }

// Clearing the pointer makes repeated calls harmless: Setup calls this first and again when the
// library refuses the settings, and the destructor calls it once more.
void implEncoderLayer3::Close() {
  if (_lame == nullptr) return;
  lame_close(_lame);
  _lame = nullptr;
}

// Starts from a closed encoder, so samples still held from an earlier setup are dropped and an
// early failure leaves no handle. The parameters are corrected in place: MaxOutputBytes sees the
// corrected values, and a second Setup starts from them. Every setting has to be made before
// lame_init_params, which checks them and fixes the configuration.
int implEncoderLayer3::Setup() {
  Close();
  EncoderParams& p = _params;
  const bool vbr = (p.Flags & kFlagVbr) != 0;
  if (p.Channels > 2 || (!vbr && p.MaxBitRate != 0) || p.Scale < 0) return kStatusFailed;
  p.BitRate = std::clamp(p.BitRate, 8, 320);
  // Keeps the range ordered after the clamp above. With a bit rate of 128 and a maximum of 0, the
  // maximum becomes 128.
  if (vbr && p.BitRate > p.MaxBitRate) p.MaxBitRate = p.BitRate;
  p.Quality = std::min(p.Quality, 9);
  p.VbrQuality = std::min(p.VbrQuality, 9);

  _lame = lame_init();
  if (_lame == nullptr) return kStatusFailed;
  lame_set_in_samplerate(_lame, static_cast<int>(p.InSampleRate));
  // Naming the input rate when no output rate is given keeps LAME from choosing one itself and
  // resampling. MaxOutputBytes falls back in the same way.
  lame_set_out_samplerate(_lame, static_cast<int>(p.OutSampleRate != 0 ? p.OutSampleRate
                                                                       : p.InSampleRate));
  int channels = 2;
  MPEG_mode mode = STEREO;
  switch (p.Mode) {
    case 1: mode = JOINT_STEREO; break;
    case 2: lame_set_force_ms(_lame, 1); break;  // dual channel: stereo with forced mid/side
    case 3: channels = 1; mode = MONO; break;
    default: break;
  }
  lame_set_num_channels(_lame, channels);
  lame_set_mode(_lame, mode);
  // An explicit count replaces the one implied by the mode. LAME's count describes the input and
  // its mode the output: two channels with mode 3 are mixed down to mono.
  if (p.Channels != 0) lame_set_num_channels(_lame, p.Channels);
  lame_set_brate(_lame, p.BitRate);
  lame_set_quality(_lame, p.Quality);
  // VBR wins when the ABR flag is set too. In this branch BitRate is the lower bound, in the next
  // one the mean, and in the last one the constant rate.
  if (vbr) {
    lame_set_VBR_q(_lame, p.VbrQuality);
    lame_set_VBR(_lame, (p.Flags & kFlagVbrRh) != 0 ? vbr_rh : vbr_mtrh);
    if (p.MaxBitRate != 0) lame_set_VBR_max_bitrate_kbps(_lame, p.MaxBitRate);
    lame_set_VBR_min_bitrate_kbps(_lame, p.BitRate);
    lame_set_disable_reservoir(_lame, (p.Flags & kFlagNoReservoir) != 0);
    lame_set_VBR_hard_min(_lame, (p.Flags & kFlagVbrHardMin) != 0);
  } else if ((p.Flags & kFlagAbr) != 0) {
    lame_set_VBR(_lame, vbr_abr);
    lame_set_VBR_mean_bitrate_kbps(_lame, p.BitRate);
  } else {
    lame_set_VBR(_lame, vbr_off);
  }
  lame_set_strict_ISO(_lame, (p.Flags & kFlagStrictIso) != 0);
  lame_set_copyright(_lame, (p.Flags & kFlagCopyright) != 0);
  lame_set_original(_lame, (p.Flags & kFlagOriginal) != 0);
  lame_set_extension(_lame, (p.Flags & kFlagPrivate) != 0);
  lame_set_error_protection(_lame, (p.Flags & kFlagCrc) != 0);
  lame_set_bWriteVbrTag(_lame, (p.Flags & kFlagVbrTag) != 0);
  lame_set_write_id3tag_automatic(_lame, (p.Flags & kFlagId3Auto) != 0);
  lame_set_scale(_lame, static_cast<float>(p.Scale));
  lame_set_emphasis(_lame, 0);
  // A configuration the library refuses would encode nothing: report it instead.
  if (lame_init_params(_lame) < 0) {
    Close();
    return kStatusFailed;
  }
  return kStatusOk;
}

// Worked through for 1152 samples at a constant 128 kbit/s and 44100 Hz: 1152 x 128 x 1000 / 44100
// is 3343 bits, or 417 whole bytes, and the reserve brings it to 7617.
int implEncoderLayer3::MaxOutputBytes(uint32_t samplesPerChannel) const {
  constexpr uint64_t kReserve = 7200;
  if (samplesPerChannel == 0) return static_cast<int>(kReserve);
  const EncoderParams& p = _params;
  uint64_t bitRate = static_cast<uint64_t>(
      std::max(0, (p.Flags & kFlagVbr) != 0 ? p.MaxBitRate : p.BitRate));
  // An ABR rate is only a mean, and single frames may exceed it.
  if ((p.Flags & kFlagAbr) != 0) bitRate *= 2;
  uint64_t rate = p.OutSampleRate != 0 ? p.OutSampleRate : p.InSampleRate;
  // The lowest rate gives the largest estimate and keeps the division below defined.
  if (rate == 0) rate = 8000;
  // Without a known bit rate the highest layer III rate counts: 160 kbit/s for the low sample
  // rates, 320 above them.
  if (bitRate == 0) bitRate = rate <= 24000 ? 160 : 320;
  const uint64_t bytes = uint64_t{samplesPerChannel} * bitRate * 1000 / rate / 8 + kReserve;
  return static_cast<int>(std::min<uint64_t>(bytes, std::numeric_limits<int>::max()));
}

// The callable runs only after the handle check, so it may use the handle freely. A result of 0
// bytes is a success: the library has kept the samples for a later frame.
template <class Call>
int implEncoderLayer3::Run(int samplesPerChannel, int& written, Call&& call) {
  written = 0;
  if (_lame == nullptr || samplesPerChannel < 0) return kStatusFailed;
  const int result = call();
  if (result >= 0) {
    written = result;
    return kStatusOk;
  }
  switch (result) {
    case -1: return kStatusBufferTooSmall;
    case -2: return kStatusNoMemory;
    default: return kStatusFailed;
  }
}

int implEncoderLayer3::EncodeSamples(const Samples& samples, uint8_t* out, int capacity,
                                     int& written) {
  const int n = samples.perChannel;
  // The library's interleaved entries step over two samples whatever the channels: one channel,
  // interleaved or not, is one array and goes through the planar entries.
  const bool planar = samples.planar || lame_get_num_channels(_lame) == 1;
  return Run(n, written, [&] {
    switch (samples.bits) {
      case 16:
        // The library's 16-bit entries take non-const arrays but do not write them.
        return planar
                   ? lame_encode_buffer(_lame, samples.Left<short>(), samples.Right<short>(), n,
                                        out, capacity)
                   : lame_encode_buffer_interleaved(
                         _lame, const_cast<short*>(samples.Left<short>()), n, out, capacity);
      case 32:
        // The ieee entries expect floats with a full scale of 1.0, unlike LAME's plain float
        // entry, which expects the range of 16-bit samples.
        if (samples.isFloat) {
          return planar
                     ? lame_encode_buffer_ieee_float(_lame, samples.Left<float>(),
                                                     samples.Right<float>(), n, out, capacity)
                     : lame_encode_buffer_interleaved_ieee_float(_lame, samples.Left<float>(), n,
                                                                 out, capacity);
        }
        return planar ? lame_encode_buffer_int(_lame, samples.Left<int>(), samples.Right<int>(), n,
                                               out, capacity)
                      : lame_encode_buffer_interleaved_int(_lame, samples.Left<int>(), n, out,
                                                           capacity);
      // Any width other than 16 and 32 is read as 64-bit floats, so the caller must have ruled out
      // the rest.
      default:
        return planar
                   ? lame_encode_buffer_ieee_double(_lame, samples.Left<double>(),
                                                    samples.Right<double>(), n, out, capacity)
                   : lame_encode_buffer_interleaved_ieee_double(_lame, samples.Left<double>(), n,
                                                                out, capacity);
    }
  });
}

// There are no new samples to count, so 0 passes Run's check and only the handle and the result
// matter.
int implEncoderLayer3::Flush(uint8_t* out, int capacity, int& written) {
  return Run(0, written, [&] { return lame_encode_flush(_lame, out, capacity); });
}

}  // namespace MPEG
