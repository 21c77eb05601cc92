/*
 * Serves the data chunk of a WAVE file through a codec part picked by the header's codec kind.
 * ParseFile makes the part, whose Init registers the stream through RegisterStream; reads,
 * preparation and seeks are then passed on to it. This class keeps the header and converts seek
 * targets to the stream's stored rate, which is 0 without a part, so that seeks fail.
 */
#include "media/files/wave/riff_wave_audio_file.h"

#include "media/files/audio_stream_alignment.h"
#include "media/files/wave/riff_wave_mpeg1_part.h"
#include "media/files/wave/riff_wave_pcm_part.h"

namespace media {

RiffWaveAudioFile::RiffWaveAudioFile(std::unique_ptr<fs::IFile> file, std::wstring name,
                                     const RIFF::WaveHeader& header)
    : MediaFile(std::move(file), std::move(name)), _header(header) {
  Open();
}

// A missing record counts as a request of 0, which falls back to the file's default.
uint64_t RiffWaveAudioFile::GetFramesPerRead(uint64_t index) const noexcept {
  const MediaFileAudioChannel* stream = GetStreamRecord(index);
  return FramesPerBufferOr(stream != nullptr ? stream->FramesPerBuffer : 0);
}

bool RiffWaveAudioFile::ParseFile() {
  switch (_header.GetCodecKind()) {
    case RIFF::WaveCodecKind::Pcm:
      _part = std::make_shared<RiffWavePcmSpecificPart>(*this);
      break;
    case RIFF::WaveCodecKind::MpegLayer12:
    case RIFF::WaveCodecKind::MpegLayer3:
      _part = std::make_shared<RiffWaveMpeg1SpecificPart>(*this);
      break;
    default:
      return false;
  }
  // The part is kept only after a successful Init, so once parsing is over a set `_part` means
  // that its stream is registered; the null checks in the other methods rely on this.
  if (_part->Init()) return true;
  _part.reset();
  return false;
}

void RiffWaveAudioFile::RewindToData() {
  uint64_t position = 0;
  Seek(static_cast<int64_t>(_header.GetDataOffset()), 0, position);
}

bool RiffWaveAudioFile::PrepareAudioStreaming(uint64_t) { return _part && _part->Rewind(); }

AudioBufferPtr RiffWaveAudioFile::ReadAudio(uint64_t index) {
  // Like the index checks, a queue that still holds buffers ends the call before the part reads
  // further.
  if (!_queue.empty() || !_part || index != _part->GetStreamIndex() || index >= _audioStreams.size()) return {};
  return _part->ReadNext();
}

double RiffWaveAudioFile::GetSeekPreroll(double) { return _part ? _part->GetPrerollSeconds() : 0.0; }

uint32_t RiffWaveAudioFile::GetStreamRate() const noexcept {
  const MediaFileAudioChannel* stream = _part ? GetStreamRecord(_part->GetStreamIndex()) : nullptr;
  return stream != nullptr && stream->StoredFormat ? stream->StoredFormat->GetSampleFreq() : 0;
}

MediaTime RiffWaveAudioFile::AlignVideoTime(const MediaTime& time) {
  // Uses the header's rate where the other alignments use the stream's. The two agree, since the
  // PCM part registers the header's rate and the MPEG part refuses frames with another.
  return _part ? AlignVideoTimeToRate(time, _header.GetSampleFreq()) : time;
}

SampleCounter RiffWaveAudioFile::AlignSamplePosition(const SampleCounter& position) {
  return AlignSamplesToRate(position, GetStreamRate());
}

double RiffWaveAudioFile::AlignSeconds(double seconds) { return AlignSecondsToRate(seconds, GetStreamRate()); }

bool RiffWaveAudioFile::SeekFirstStream(const SampleCounter& target) {
  return SeekAudioStream(0, target, [this](int64_t sample) { return _part && _part->Seek(sample); });
}

bool RiffWaveAudioFile::SeekSamples(const SampleCounter& position) {
  // Starts as 0 at the stream's rate, so that AssignRescaled converts into it: 48000 at 48000 Hz
  // becomes 44100 for a 44100 Hz stream.
  SampleCounter target(0, GetStreamRate());
  if (target.Rate == 0) return false;
  target.AssignRescaled(position);
  return SeekFirstStream(target);
}

bool RiffWaveAudioFile::DoSeekSeconds(double seconds) {
  SampleCounter target(0, GetStreamRate());
  if (target.Rate == 0 || !target.SetSeconds(seconds)) return false;
  return SeekFirstStream(target);
}

}  // namespace media
