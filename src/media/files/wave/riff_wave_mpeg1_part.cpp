/*
 * Reads MPEG audio frames out of a WAVE data chunk by means of a stream parser that works on the
 * file itself. The constructor takes rate, channels and layer from the header, and Init registers
 * the stream only once the parser confirms them. After that each read hands out one compressed
 * frame and copies the parser's position into the stream's record.
 */
#include "media/files/wave/riff_wave_mpeg1_part.h"

#include "media/files/wave/riff_wave_audio_file.h"

namespace media {

RiffWaveMpeg1SpecificPart::RiffWaveMpeg1SpecificPart(RiffWaveAudioFile& file) : RiffWaveCodecSpecificPart(file) {
  const RIFF::WaveHeader& header = file.GetHeader();
  _sampleRate = header.GetSampleFreq();
  _channels = header.GetNumChans();
  const RIFF::WaveCodecKind kind = header.GetCodecKind();
  _codecType = kind == RIFF::WaveCodecKind::MpegLayer12 ? AudioCodecType::MP2
               : kind == RIFF::WaveCodecKind::MpegLayer3 ? AudioCodecType::MP3
                                                         : AudioCodecType::Undefined;
  // The parser gets the file's address and not a copy, so the file has to outlive this part.
  _parser = CreateMpeg1AudioStreamParser(&file, header.GetDataOffset(), header.GetDataSize());
}

bool RiffWaveMpeg1SpecificPart::Init() {
  if (_sampleRate == 0 || _channels == 0 || _codecType == AudioCodecType::Undefined || !_parser ||
      !_parser->Open(kMpeg1ParseIndexVarying)) {
    return false;
  }
  // Compared before registering, so a header that contradicts its frames leaves no stream behind.
  if (_parser->GetChannels() != _channels || _parser->GetSampleRate() != _sampleRate) return false;
  _streamIndex = _file.RegisterStream(
      std::make_shared<AudioFormat>(_codecType, _sampleRate, _channels, _parser->GetCodecParameters()));
  MediaFileAudioChannel* stream = _file.GetStreamRecord(_streamIndex);
  if (stream == nullptr) return false;
  stream->Duration = {static_cast<int64_t>(_parser->GetTotalSamples()), _sampleRate};
  return true;
}

bool RiffWaveMpeg1SpecificPart::IsStreaming() const noexcept {
  return _file.IsOpen() && _file.GetStreamRecord(_streamIndex) != nullptr;
}

bool RiffWaveMpeg1SpecificPart::Seek(int64_t sample) { return IsStreaming() && _parser && _parser->Seek(sample); }

AudioBufferPtr RiffWaveMpeg1SpecificPart::ReadNext() {
  if (!IsStreaming() || !_parser) return {};
  AudioBufferPtr frame = _parser->ReadFrame();
  // The record needs no null check here, because IsStreaming has just found it.
  if (frame) _file.GetStreamRecord(_streamIndex)->ReadPosition.Samples = static_cast<int64_t>(_parser->GetPosition());
  return frame;
}

double RiffWaveMpeg1SpecificPart::GetPrerollSeconds() const {
  if (!_parser || _sampleRate == 0) return 0.0;
  // For example, 1152 samples at 48000 Hz are 0.024 s.
  return static_cast<double>(_parser->GetPrerollSamples()) / _sampleRate;
}

uint64_t RiffWaveMpeg1SpecificPart::GetPosition() const {
  return IsStreaming() && _parser ? _parser->GetPosition() : 0;
}

uint64_t RiffWaveMpeg1SpecificPart::GetFrameSamples() const {
  // Falls back to 1, the unit of PCM, and not to 0 as the position does.
  return IsStreaming() && _parser ? _parser->GetFrameSamples() : 1;
}

}  // namespace media
