/*
 * Lists ALSA PCMs as numbered wave devices and opens them as streams. A device number is an index
 * into the name list of its direction, which GetNumDevs replaces and NameOf reads, filling it
 * first if no count came before; mutex_ guards the lists. Open turns the number into a name, opens
 * that PCM, configures it and hands it to an AlsaWaveStream, which owns it from then on.
 */
#include "audiodevs/backends/wave/alsa/alsa_wave_backend.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/text/utf8.h"
#include "audiodevs/backends/wave/alsa/alsa_wave_stream.h"

namespace wave {
namespace {

// Latency targets of an opened PCM.
constexpr unsigned kBufferTimeUs = 100'000;
constexpr unsigned kPeriodTimeUs = 20'000;

size_t IndexOf(WaveDirection direction) { return direction == WaveDirection::Input ? 0 : 1; }

// A hint without an IOID serves both directions, so it appears in both lists. Hints that can't be
// read give an empty list, which callers see as no devices.
std::vector<std::string> ReadHintNames(WaveDirection direction) {
  std::vector<std::string> names;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return names;
  const char* wanted = direction == WaveDirection::Input ? "Input" : "Output";
  for (void** hint = hints; *hint != nullptr; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* ioid = snd_device_name_get_hint(*hint, "IOID");
    if (name != nullptr && (ioid == nullptr || std::strcmp(ioid, wanted) == 0)) names.emplace_back(name);
    free(name);
    free(ioid);
  }
  snd_device_name_free_hint(hints);
  return names;
}

// Widths without a case of their own take the last format of their kind: a float other than 32
// bits becomes 64-bit, a PCM width other than 8, 16 or 24 becomes 32-bit.
snd_pcm_format_t AlsaFormat(const WaveFormat& format) {
  if (format.FormatTag == kWaveTagFloat) {
    return format.BitsPerSample == 32 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_FLOAT64_LE;
  }
  switch (format.BitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    default: return SND_PCM_FORMAT_S32_LE;
  }
}

uint32_t OpenResult(int error) {
  switch (-error) {
    case EBUSY: return kWaveAllocated;
    case ENOENT:
    case ENODEV: return kWaveBadDeviceId;
    case ENOMEM: return kWaveNoMemory;
    default: return kWaveError;
  }
}

// Interleaved access in the format, exactly the rate and channels, about 100 ms of buffer in
// 20 ms periods; the output starts with its first frame. The buffer's frames on success.
uint32_t Configure(snd_pcm_t* pcm, const WaveFormat& format, snd_pcm_uframes_t& bufferFrames) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return kWaveError;
  // Each call narrows the configurations still possible. The 0 after the rate demands it exactly,
  // so a device that lacks it fails here instead of running at a neighbouring rate.
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(format)) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, format.Channels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, hw, format.SamplesPerSec, 0) < 0) {
    return kWaveBadFormat;
  }
  unsigned bufferTime = kBufferTimeUs;
  unsigned periodTime = kPeriodTimeUs;
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr);
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr);
  if (snd_pcm_hw_params(pcm, hw) < 0) return kWaveBadFormat;
  snd_pcm_uframes_t periodFrames = 0;
  snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
  snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr);

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  // With avail_min at one period (960 frames for 20 ms at 48000 Hz), poll reports the PCM ready
  // once a whole period can be moved; the max keeps the value above zero.
  if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) < 0 ||
      snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(periodFrames, 1)) < 0 ||
      snd_pcm_sw_params(pcm, sw) < 0) {
    return kWaveError;
  }
  return kWaveOk;
}

}  // namespace

// The hints are read before the lock is taken, so the enumeration holds up no other caller. A new
// count can renumber devices: an earlier number then means whatever name now has that place.
uint32_t AlsaWaveBackend::GetNumDevs(WaveDirection direction) {
  std::vector<std::string> names = ReadHintNames(direction);
  std::lock_guard<std::mutex> lock(mutex_);
  names_[IndexOf(direction)] = std::move(names);
  read_[IndexOf(direction)] = true;
  return static_cast<uint32_t>(names_[IndexOf(direction)].size());
}

std::string AlsaWaveBackend::NameOf(WaveDirection direction, uint32_t deviceId) {
  if (deviceId == kWaveMapper) return "default";
  bool read = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    read = read_[IndexOf(direction)];
  }
  // GetNumDevs locks the non-recursive mutex_ itself, so the lock must be released before this
  // call. If two threads get here together, the list stored last stands.
  if (!read) GetNumDevs(direction);
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<std::string>& names = names_[IndexOf(direction)];
  return deviceId < names.size() ? names[deviceId] : std::string();
}

uint32_t AlsaWaveBackend::GetDevCaps(WaveDirection direction, uint32_t deviceId, WaveDeviceCaps& caps) {
  const std::string name = NameOf(direction, deviceId);
  if (name.empty()) return kWaveBadDeviceId;
  caps = WaveDeviceCaps{};
  const std::wstring wide = Utf8ToWide(name);
  std::copy_n(wide.begin(), std::min(wide.size(), kWaveNameChars - 1), caps.Name);
  return kWaveOk;
}

uint32_t AlsaWaveBackend::Open(WaveDirection direction, uint32_t deviceId, const WaveFormat& format,
                               std::unique_ptr<WaveStream>& stream) {
  const std::string name = NameOf(direction, deviceId);
  if (name.empty()) return kWaveBadDeviceId;
  snd_pcm_t* pcm = nullptr;
  const snd_pcm_stream_t kind = direction == WaveDirection::Input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  // SND_PCM_NONBLOCK also makes later reads and writes return -EAGAIN instead of blocking, which
  // the stream's worker relies on.
  if (const int error = snd_pcm_open(&pcm, name.c_str(), kind, SND_PCM_NONBLOCK); error < 0) return OpenResult(error);
  snd_pcm_uframes_t bufferFrames = 0;
  if (const uint32_t result = Configure(pcm, format, bufferFrames); result != kWaveOk) {
    snd_pcm_close(pcm);
    return result;
  }
  try {
    // A constructor that throws runs no destructor, so the catch has to close the PCM.
    // Configuration comes first because the constructor already starts the worker.
    stream = std::make_unique<AlsaWaveStream>(direction, format, pcm, static_cast<uint32_t>(bufferFrames));
  } catch (...) {
    snd_pcm_close(pcm);
    return kWaveNoMemory;
  }
  return kWaveOk;
}

}  // namespace wave
