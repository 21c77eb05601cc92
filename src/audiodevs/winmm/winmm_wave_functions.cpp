/*
 * Translates between the program's audio terms and those of the Windows wave API: a format becomes
 * a wave format, a device name becomes a numeric id, and an error code becomes a text. Capture and
 * playback differ only in the calls they use, so the error text and the name search are templates
 * that receive the waveIn or waveOut calls as arguments. Nothing is kept between calls, so an id
 * holds only for the device list at the time of the search.
 */
#include "audiodevs/winmm/winmm_wave_functions.h"

#include "audiodevs/audio_device_ref.h"
#include "media/audio_sample_traits.h"
#include "audiodevs/backends/wave/wave_api.h"

namespace media {
namespace {

uint16_t WaveTagOf(AudioCodecType type) {
  switch (type) {
    case AudioCodecType::PCM16Fixed:
    case AudioCodecType::PCM16FixedP:
    case AudioCodecType::PCM24Fixed:
    case AudioCodecType::PCM24FixedP:
    case AudioCodecType::PCM32Fixed:
    case AudioCodecType::PCM32FixedP:
      return wave::kWaveTagPcm;
    case AudioCodecType::PCM32Float:
    case AudioCodecType::PCM32FloatP:
    case AudioCodecType::PCM64Float:
    case AudioCodecType::PCM64FloatP:
      return wave::kWaveTagFloat;
    default:
      return wave::kWaveTagNone;
  }
}

// The text of a wave error for a device, through the calls of one direction.
template <typename GetCaps, typename GetText>
std::wstring DeviceErrorText(uint32_t deviceId, uint32_t errorCode, const wchar_t* capsCall, GetCaps getCaps,
                             GetText getText) {
  wave::WaveDeviceCaps caps;
  // The capabilities come first because the message needs the device name. Three failures replace
  // the message altogether, which means that errorCode itself is then not reported; other results
  // fall through to the normal text.
  switch (getCaps(deviceId, caps)) {
    case wave::kWaveBadDeviceId:
      return std::wstring(L"Bad device ID (for '") + capsCall + L"')";
    case wave::kWaveNoDriver:
      return std::wstring(L"No driver loaded (for '") + capsCall + L"')";
    case wave::kWaveNoMemory:
      return std::wstring(L"No memory within '") + capsCall + L"'";
    default:
      break;
  }
  // The buffer starts zeroed, and the result of getText is ignored, so a call that writes nothing
  // leaves an empty error part.
  wchar_t text[255] = {};
  getText(errorCode, text, std::size(text));
  return std::wstring(L"Device: '") + caps.Name + L"'; Error: " + text;
}

template <typename GetNum, typename GetCaps>
uint32_t FindDeviceId(const std::wstring& name, GetNum getNum, GetCaps getCaps) {
  const uint32_t count = getNum();
  for (uint32_t id = 0; id < count; ++id) {
    wave::WaveDeviceCaps caps;
    // A device whose capabilities cannot be read is skipped, and of several devices with the same
    // name the lowest id wins.
    if (getCaps(id, caps) == wave::kWaveOk && name == caps.Name) return id;
  }
  return wave::kWaveMapper;
}

}  // namespace

std::optional<wave::WaveFormat> ToWaveFormat(const AudioFormat& format) {
  if (!format.IsPcm()) return std::nullopt;
  const AudioSampleTraits& traits = GetAudioSampleTraits(format.GetCodecType());
  wave::WaveFormat wave;
  wave.FormatTag = WaveTagOf(format.GetCodecType());
  wave.Channels = static_cast<uint16_t>(format.GetNumChans());
  wave.SamplesPerSec = format.GetSampleFreq();
  wave.BitsPerSample = static_cast<uint16_t>(traits.BitsPerSample);
  // For 2 channels of 16 bits this gives 2 * 16 / 8 = 4 bytes per frame, and at 48000 Hz the next
  // line gives 192000 bytes per second.
  wave.BlockAlign = static_cast<uint16_t>(uint32_t{wave.Channels} * wave.BitsPerSample / 8);
  wave.AvgBytesPerSec = uint32_t{wave.BlockAlign} * wave.SamplesPerSec;
  wave.ExtraSize = 0;
  return wave;
}

std::wstring GetWaveInErrorText(uint32_t deviceId, uint32_t errorCode) {
  return DeviceErrorText(deviceId, errorCode, L"waveInGetDevCaps", &wave::WaveInGetDevCaps, &wave::WaveInGetErrorText);
}

std::wstring GetWaveOutErrorText(uint32_t deviceId, uint32_t errorCode) {
  return DeviceErrorText(deviceId, errorCode, L"waveOutGetDevCaps", &wave::WaveOutGetDevCaps,
                         &wave::WaveOutGetErrorText);
}

uint32_t AudioDeviceRef::GetWinmmDeviceId() const {
  if (Type == AudioDeviceDirection::Capture) return FindDeviceId(Name, &wave::WaveInGetNumDevs, &wave::WaveInGetDevCaps);
  if (Type == AudioDeviceDirection::Playback) {
    return FindDeviceId(Name, &wave::WaveOutGetNumDevs, &wave::WaveOutGetDevCaps);
  }
  return wave::kWaveMapper;
}

}  // namespace media
