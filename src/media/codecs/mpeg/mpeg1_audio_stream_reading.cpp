// Reading an opened MPEG audio stream: the file's blocks, positioning on a frame, and the frames
// handed out one by one.

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "foundation/time/mul_div.h"
#include "media/codecs/mpeg/mpeg1_audio_stream_parser_impl.h"
#include "media/codecs/mpeg/mpeg_frame_header.h"
#include "media/interfaces/abstract_file_reader.h"

namespace media {
namespace {

// Reads never cross a boundary of this many bytes of the file.
constexpr uint64_t kBlockBytes = 16384;
// Frames found in a row that make a position trusted.
constexpr unsigned kSyncFrames = 3;

}  // namespace

bool Mpeg1AudioStreamParser::ReadAt(uint64_t position, uint64_t count, AlignedMemoryBuffer& into) {
  into.Resize(0);
  const uint64_t absolute = _dataOffset + _firstFrameOffset + position;
  if (_reader == nullptr || count > std::numeric_limits<uint32_t>::max() ||
      absolute > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) || !into.Resize(count)) {
    return false;
  }
  uint64_t reached = 0;
  uint32_t done = 0;
  _reader->BeginRead();
  const bool ok = _reader->Seek(static_cast<int64_t>(absolute), 0, reached) &&
                  _reader->Read(into.GetData(), static_cast<uint32_t>(count), done);
  _reader->EndRead();
  into.Resize(ok ? std::min<uint64_t>(done, count) : 0);
  return ok;
}

bool Mpeg1AudioStreamParser::ReadBlock(uint64_t position, uint64_t end, AlignedMemoryBuffer& into) {
  const uint64_t absolute = _dataOffset + _firstFrameOffset + position;
  const uint64_t count = std::min(kBlockBytes - absolute % kBlockBytes, end - std::min(end, position));
  return ReadAt(position, count, into);
}

bool Mpeg1AudioStreamParser::NextBlock() {
  const uint64_t position = _windowStart + _readBuffer.GetSize();
  const uint64_t end = _dataLength - _firstFrameOffset;
  if (position >= end) return false;
  const bool read = ReadBlock(position, end, _readBuffer);
  _windowStart = position;
  _used = 0;
  return read && _readBuffer.GetSize() != 0;
}

void Mpeg1AudioStreamParser::StartReadingAt(uint64_t position) {
  _windowStart = position;
  _decoderBase = position;
  _readBuffer.Resize(0);
  _used = 0;
  _broken = false;
  if (_decoder) _decoder->Reset(false);
}

uint64_t Mpeg1AudioStreamParser::GetBytePosition() const {
  return _dataOffset + _firstFrameOffset + _windowStart + _used;
}

bool Mpeg1AudioStreamParser::IsReadable() const noexcept {
  return _reader != nullptr && _reader->IsOpen() && _dataLength != 0 && _decoder && _frameSamples != 0 &&
         _bitRate != 0 && _sampleRate != 0 && _channels != 0 && _frameBytes != 0 &&
         _class != Mpeg1FrameSizeClass::Unknown;
}

const Mpeg1AudioStreamParser::JoinedStream& Mpeg1AudioStreamParser::StreamHolding(uint64_t frame) const {
  const auto after = std::upper_bound(_joinedStreams.begin(), _joinedStreams.end(), frame,
                                      [](uint64_t f, const JoinedStream& stream) { return f < stream.firstFrame; });
  return *std::prev(after);
}

uint64_t Mpeg1AudioStreamParser::AtStreamRate(const JoinedStream& stream, uint64_t samples) const {
  if (stream.rate == _sampleRate) return samples;
  return static_cast<uint64_t>(MulDiv64(static_cast<int64_t>(samples), _sampleRate, stream.rate));
}

uint64_t Mpeg1AudioStreamParser::FirstSampleOf(uint64_t frame) const {
  if (_joinedStreams.empty()) return frame * _frameSamples;
  const JoinedStream& stream = StreamHolding(frame);
  return stream.firstSample + AtStreamRate(stream, (frame - stream.firstFrame) * stream.frameSamples);
}

uint64_t Mpeg1AudioStreamParser::FrameToReadFor(uint64_t sample) const {
  if (_joinedStreams.empty()) return sample / _frameSamples;
  if (sample >= _totalSamples) return _frameCount;
  const auto after = std::upper_bound(_joinedStreams.begin(), _joinedStreams.end(), sample,
                                      [](uint64_t s, const JoinedStream& stream) { return s < stream.firstSample; });
  const JoinedStream& stream = *std::prev(after);
  const uint64_t frames = (after != _joinedStreams.end() ? after->firstFrame : _frameCount) - stream.firstFrame;
  const uint64_t offset = sample - stream.firstSample;
  uint64_t frame = static_cast<uint64_t>(MulDiv64(static_cast<int64_t>(offset), stream.rate, _sampleRate)) /
                   stream.frameSamples;
  // A decoder starting afresh takes a frame only where the next one of its stream follows it, so
  // reading starts no later than the stream's last frame but one.
  if (frames > 1) frame = std::min(frame, frames - 2);
  if (stream.rate != _sampleRate) {
    // Frame n starts on a whole sample of the first stream's rate when n x frame samples x that
    // rate / the stream's rate is whole: every `period` frames.
    const uint64_t ratePart = stream.rate / std::gcd(stream.rate, _sampleRate);
    const uint64_t period = ratePart / std::gcd(ratePart, uint64_t{stream.frameSamples});
    frame -= frame % period;
  }
  return stream.firstFrame + frame;
}

bool Mpeg1AudioStreamParser::Seek(int64_t sample) {
  if (!IsReadable()) return false;
  const uint64_t wanted = std::min(static_cast<uint64_t>(std::max<int64_t>(sample, 0)), _totalSamples);
  const uint64_t frame = FrameToReadFor(wanted);
  if (frame == _currentFrame) return true;
  const uint64_t end = _dataLength - _firstFrameOffset;
  uint64_t position = 0;
  if (!_index.empty() && _index.size() >= _frameCount) {
    if (frame >= _index.size()) return false;
    position = _index[frame];
  } else {
    if (_class == Mpeg1FrameSizeClass::Varying) {
      // Where a stream of this bit rate has the frame, moved back to land in the frame before.
      position = static_cast<uint64_t>(
          MulDiv64(static_cast<int64_t>(frame), _bitRate * 125 * _frameSamples, _sampleRate));
      const uint64_t back = _frameBytes > 201 ? 100 : _frameBytes / 2;
      position -= std::min(position, back);
    } else if (_class == Mpeg1FrameSizeClass::Constant || _class == Mpeg1FrameSizeClass::ConstantPadded) {
      position = frame * _frameBytes;
    } else {
      return false;
    }
    if (position > end) return false;
    if (position < end) {
      // The next run of frames from there.
      const uint64_t left = end - position;
      if (left < uint64_t{kSyncFrames} * _frameBytes) {
        position = end;
      } else {
        const uint64_t count = std::min(std::max<uint64_t>(8 * uint64_t{_frameBytes}, kBlockBytes), left);
        // Read apart, so that a refused seek leaves reading where it was (the search resets the
        // decoder, which then starts again at the read position).
        AlignedMemoryBuffer bytes;
        int offset = 0;
        if (!ReadAt(position, count, bytes) ||
            _decoder->FindSync(bytes.GetData(), static_cast<int>(bytes.GetSize()), offset, kSyncFrames) !=
                MPEG::kDecodeOk) {
          const bool broken = _broken;
          StartReadingAt(_windowStart + _used);
          _broken = broken;
          return false;
        }
        position += static_cast<uint64_t>(offset);
      }
    }
  }
  StartReadingAt(position);
  _currentFrame = frame;
  return true;
}

AudioBufferPtr Mpeg1AudioStreamParser::ReadFrame() {
  if (!IsReadable() || _broken) return {};
  const bool indexed = !_index.empty() && _index.size() >= _frameCount;
  return indexed ? ReadIndexedFrame() : ReadScannedFrame();
}

AudioBufferPtr Mpeg1AudioStreamParser::MakeFrameBuffer(uint64_t bytes) {
  AudioBufferPtr frame(_outputFormat, ByteCount{bytes});
  if (frame) frame->SetTimestamp(static_cast<int64_t>(FirstSampleOf(_currentFrame)));
  return frame;
}

uint64_t Mpeg1AudioStreamParser::TakeFromReadBuffer(AudioBuffer& frame, uint64_t at, uint64_t count) {
  const uint64_t taken = std::min(count, _readBuffer.GetSize() - _used);
  if (taken != 0) std::memcpy(frame.GetData() + at, _readBuffer.GetData() + _used, taken);
  _used += taken;
  return taken;
}

bool Mpeg1AudioStreamParser::FillFrame(AudioBuffer& frame, uint64_t from, uint64_t to) {
  for (uint64_t have = from; have < to;) {
    have += TakeFromReadBuffer(frame, have, to - have);
    if (have < to && !NextBlock()) return false;
  }
  return true;
}

AudioBufferPtr Mpeg1AudioStreamParser::ReadIndexedFrame() {
  if (_currentFrame + 1 >= _index.size()) return {};
  const uint64_t start = _index[_currentFrame];
  // Bytes that are no frames may lie between this frame and the next one (a tag, the
  // information frame of a part joined on, garbage): only the frame's own bytes, as its header
  // gives them, are handed out.
  const uint64_t span = _index[_currentFrame + 1] - start;
  if (span < MPEG::kFrameHeaderBytes) {
    _broken = true;
    return {};
  }
  // Reading goes on from the frame before; anywhere else it starts afresh at the frame.
  if (_windowStart + _used != start) StartReadingAt(start);
  AudioBufferPtr frame = MakeFrameBuffer(std::min<uint64_t>(span, MPEG::kMaxFrameBytes));
  if (!frame || !FillFrame(*frame, 0, MPEG::kFrameHeaderBytes)) return {};
  MPEG::FrameHeader header;
  if (!MPEG::ParseFrameHeader(frame->GetData(), header) || header.FrameLength > span) {
    _broken = true;
    return {};
  }
  if (!FillFrame(*frame, MPEG::kFrameHeaderBytes, header.FrameLength)) return {};
  if (!frame->ResizeBytes(header.FrameLength, false)) {
    _broken = true;
    return {};
  }
  ++_currentFrame;
  return frame;
}

AudioBufferPtr Mpeg1AudioStreamParser::ReadScannedFrame() {
  // Frames are at most one byte longer than the smallest; the bytes gathered towards a frame are
  // limited to that room.
  const uint64_t room = uint64_t{_frameBytes} + 1;
  AudioBufferPtr frame = MakeFrameBuffer(room);
  if (!frame) return {};
  uint64_t gathered = 0;
  int status = _decoder->Parse(nullptr, 0);
  while (status != MPEG::kDecodeOk) {
    if (status == MPEG::kDecodeNewFormat) {
      status = _decoder->Parse(nullptr, 0);
      continue;
    }
    if (status != MPEG::kDecodeNeedMore) {
      _broken = true;
      return {};
    }
    const uint64_t unread = _readBuffer.GetSize() - _used;
    if (unread > room - gathered) {
      _broken = true;
      return {};
    }
    gathered += TakeFromReadBuffer(*frame, gathered, unread);
    if (!NextBlock()) return {};
    status = _decoder->Parse(_readBuffer.GetData(), static_cast<int>(_readBuffer.GetSize()));
  }
  const MPEG::FrameInfo& info = _decoder->GetFrameInfo();
  const uint64_t start = _decoderBase + static_cast<uint64_t>(std::max<int64_t>(info.FramePosition, 0));
  const uint64_t length = static_cast<uint64_t>(std::max(info.FrameLength, 0));
  const uint64_t readPosition = _windowStart + _used;
  // A frame longer than the room lies in a stretch the scans never saw (another bit rate).
  if (length == 0 || length > room) {
    _broken = true;
    return {};
  }
  uint64_t have = 0;
  if (start >= readPosition) {
    // Stray bytes before the frame are dropped.
    const uint64_t gap = start - readPosition;
    if (gap > _readBuffer.GetSize() - _used) {
      _broken = true;
      return {};
    }
    _used += gap;
  } else {
    // The frame began in bytes already gathered: keep just its part of them.
    have = readPosition - start;
    if (gathered < have || length < have) {
      _broken = true;
      return {};
    }
    std::memmove(frame->GetData(), frame->GetData() + (gathered - have), have);
  }
  // The decoder reports a frame only when all of its bytes were fed, so the rest is in the block.
  have += TakeFromReadBuffer(*frame, have, length - have);
  if (have < length || !frame->ResizeBytes(length, false)) {
    _broken = true;
    return {};
  }
  ++_currentFrame;
  return frame;
}

}  // namespace media
