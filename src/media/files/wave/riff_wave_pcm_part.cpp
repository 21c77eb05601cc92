/*
 * Reads PCM or float samples straight from the data chunk. Init derives the frame count and sample
 * type from the header and registers the stream. Each ReadNext computes a byte offset from the
 * stream's ReadPosition, reads a bounded number of whole frames there, stamps the buffer and
 * advances the position.
 */
#include "media/files/wave/riff_wave_pcm_part.h"

#include <algorithm>

#include "media/files/wave/riff_wave_audio_file.h"

namespace media {
namespace {

// The most bytes one read puts into a buffer.
constexpr uint64_t kMaxReadBytes = 16 * 1024 * 1024;

}  // namespace

bool RiffWavePcmSpecificPart::Init() {
  const RIFF::WaveHeader& header = _file.GetHeader();
  _sampleRate = header.GetSampleFreq();
  _channels = header.GetNumChans();
  _frameBytes = header.GetFrameSizeBytes();
  // A frame size of 0 must not get past this line, as it divides here and in ReadNext.
  if (_sampleRate == 0 || _channels == 0 || _frameBytes == 0) return false;
  _position = 0;
  // Rounds down, so a partial frame at the end of the data is not counted: 1003 bytes in 4-byte
  // frames give 250.
  _totalFrames = header.GetDataSize() / _frameBytes;
  const uint32_t bits = header.GetBitsPerSample();
  // Bits are rounded up to whole bytes: 12 bits take 2, 24 take 3.
  _traits = {bits, (bits + 7) / 8, header.IsFloat(), false, false};
  const AudioCodecType type = FindPcmCodecType(_traits);
  if (type == AudioCodecType::Undefined) return false;
  _streamIndex = _file.RegisterStream(std::make_shared<AudioFormat>(type, _sampleRate, _channels));
  MediaFileAudioChannel* stream = _file.GetStreamRecord(_streamIndex);
  if (stream == nullptr) return false;
  stream->Duration = {static_cast<int64_t>(_totalFrames), _sampleRate};
  return true;
}

bool RiffWavePcmSpecificPart::Seek(int64_t sample) {
  // The end of the data is a position too, from which nothing is left to read.
  if (!_file.IsOpen() || sample < 0 || static_cast<uint64_t>(sample) > _totalFrames) return false;
  // Sets the part's own position only; ReadNext starts from the record's ReadPosition, which is
  // not touched here.
  _position = static_cast<uint64_t>(sample);
  return true;
}

uint64_t RiffWavePcmSpecificPart::GetPosition() const { return _file.IsOpen() ? _position : 0; }

AudioBufferPtr RiffWavePcmSpecificPart::ReadNext() {
  MediaFileAudioChannel* stream = _file.GetStreamRecord(_streamIndex);
  if (!_file.IsOpen() || stream == nullptr || !stream->StoredFormat || stream->ReadPosition.Samples < 0 ||
      stream->ReadPosition.Samples >= stream->Duration.Samples) {
    return {};
  }
  const uint64_t left = static_cast<uint64_t>(stream->Duration.Samples - stream->ReadPosition.Samples);
  // The smallest limit wins: with 1000 frames left and 4096 asked for, 1000 are read. The byte cap
  // also keeps the size within the 32 bits that Read takes.
  const uint64_t count =
      std::min({left, _file.GetFramesPerRead(_streamIndex), kMaxReadBytes / _frameBytes});
  if (count == 0) return {};
  AudioBufferPtr buffer(stream->StoredFormat, count);
  if (!buffer) return {};
  // With data at byte 44, position 1000 and 4-byte frames, the read starts at 4044.
  const uint64_t offset = _file.GetHeader().GetDataOffset() + static_cast<uint64_t>(stream->ReadPosition.Samples) * _frameBytes;
  uint64_t reached = 0;
  uint32_t done = 0;
  _file.BeginRead();
  const bool read = _file.Seek(static_cast<int64_t>(offset), 0, reached) &&
                    _file.Read(buffer->GetData(), static_cast<uint32_t>(count * _frameBytes), done);
  _file.EndRead();
  // A file cut short since it was opened gives the whole frames that came.
  const uint64_t frames = read ? done / _frameBytes : 0;
  // If 1000 frames of 4 bytes were asked for and 2050 bytes came, the buffer shrinks to 512 frames
  // and the 2 odd bytes are dropped.
  if (frames == 0 || (frames < count && !buffer->ResizeFrames(frames))) return {};
  // Stamped before the position moves on, so the timestamp is that of the buffer's first frame.
  buffer->SetTimestamp(stream->ReadPosition.Samples);
  stream->ReadPosition.Samples += static_cast<int64_t>(frames);
  _position += frames;
  return buffer;
}

}  // namespace media
