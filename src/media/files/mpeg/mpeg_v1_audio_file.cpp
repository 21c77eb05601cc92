/*
 * Serves a plain file of MPEG audio frames as one compressed stream. ParseFile measures the tags,
 * opens a parser over the bytes between them and registers the stream from what the parser
 * reports. From then on reading, rewinding and seeking all go through that parser, and seek
 * targets are first converted to its sample rate. Without a parser that rate is 0, which makes the
 * seeks fail.
 */
#include "media/files/mpeg/mpeg_v1_audio_file.h"

#include "media/files/audio_stream_alignment.h"

namespace media {

MpegV1AudioFile::MpegV1AudioFile(std::unique_ptr<fs::IFile> file, std::wstring name)
    : MediaFile(std::move(file), std::move(name)) {
  // Called here and not in the base constructor, because virtual calls reach this class's
  // overrides only once the base is built and the members below it are initialised.
  Open();
}

bool MpegV1AudioFile::ParseFile() {
  if (!ScanMpegFileTags(*this, GetFileSize(), _tags)) return false;
  _parser = CreateMpeg1AudioStreamParser(this, _tags.DataOffset, _tags.DataLength);
  if (!_parser || !_parser->Open(kMpeg1ParseIndexVarying)) return false;
  const AudioCodecType type = _parser->GetCodecType();
  const uint32_t rate = _parser->GetSampleRate();
  const uint32_t channels = _parser->GetChannels();
  // Checked before the stream is added, so a refused file registers none. Layers other than II and
  // III end here.
  if (channels == 0 || rate == 0 || (type != AudioCodecType::MP2 && type != AudioCodecType::MP3)) return false;
  _streamIndex = AddAudioChannel(std::make_shared<AudioFormat>(type, rate, channels, _parser->GetCodecParameters()));
  MediaFileAudioChannel& stream = *_audioStreams[_streamIndex];
  stream.Duration = {static_cast<int64_t>(_parser->GetTotalSamples()), rate};
  return true;
}

void MpegV1AudioFile::RewindToData() {
  if (_parser) _parser->Seek(0);
}

bool MpegV1AudioFile::PrepareAudioStreaming(uint64_t index) {
  return index == _streamIndex && _parser && _parser->Seek(0);
}

AudioBufferPtr MpegV1AudioFile::ReadAudio(uint64_t index) {
  // Nothing new is read while buffers still wait in the queue.
  if (!_queue.empty() || !IsOpen() || index != _streamIndex || index >= _audioStreams.size() || !_parser) return {};
  AudioBufferPtr frame = _parser->ReadFrame();
  // Taken from the parser after the read, so the record follows it; an empty read leaves the
  // position alone.
  if (frame) _audioStreams[index]->ReadPosition.Samples = static_cast<int64_t>(_parser->GetPosition());
  return frame;
}

double MpegV1AudioFile::GetSeekPreroll(double) {
  const uint32_t rate = GetStreamRate();
  // The rate is 0 without a parser, so this test also guards the parser's use. 1152 samples at
  // 48000 Hz give 0.024 s.
  return rate != 0 ? static_cast<double>(_parser->GetPrerollSamples()) / rate : 0.0;
}

MediaTime MpegV1AudioFile::AlignVideoTime(const MediaTime& time) { return AlignVideoTimeToRate(time, GetStreamRate()); }

SampleCounter MpegV1AudioFile::AlignSamplePosition(const SampleCounter& position) {
  return AlignSamplesToRate(position, GetStreamRate());
}

double MpegV1AudioFile::AlignSeconds(double seconds) { return AlignSecondsToRate(seconds, GetStreamRate()); }

bool MpegV1AudioFile::SeekStream(const SampleCounter& target) {
  if (!IsOpen() || !_parser) return false;
  // `target` must already be in the stream's rate, as both callers make it; the callback passes
  // bare sample numbers to the parser.
  return SeekAudioStream(_streamIndex, target, [this](int64_t sample) { return _parser->Seek(sample); });
}

bool MpegV1AudioFile::SeekSamples(const SampleCounter& position) {
  SampleCounter target(0, GetStreamRate());
  if (target.Rate == 0) return false;
  target.AssignRescaled(position);
  return SeekStream(target);
}

bool MpegV1AudioFile::DoSeekSeconds(double seconds) {
  SampleCounter target(0, GetStreamRate());
  if (target.Rate == 0 || !target.SetSeconds(seconds)) return false;
  return SeekStream(target);
}

}  // namespace media
