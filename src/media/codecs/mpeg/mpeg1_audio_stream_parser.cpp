// Opening an MPEG audio stream: the scans that learn its format, its frame-size class and its
// length.

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "foundation/time/mul_div.h"
#include "media/codecs/mpeg/mpeg1_audio_stream_parser_impl.h"
#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"
#include "media/codecs/mpeg/mpeg_frame_header.h"
#include "media/interfaces/abstract_file_reader.h"

namespace media {
namespace {

// The frames the learning pass and the tail pass look at when the bit rate is constant.
constexpr uint64_t kFramesLooked = 100;
// Blocks in a row without a frame after which a counting pass gives up (the index walks on).
constexpr int kBlocksWithoutFrame = 50;
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
// At least the bytes a run of two frames spans: two of the longest, layer II at 384 kbit/s and
// 32 kHz, 1729 bytes each.
constexpr uint64_t kRunBytes = 4096;
// Samples per channel of a layer III granule: two make an MPEG-1 frame, one an MPEG-2 frame.
constexpr uint64_t kLayer3GranuleSamples = 576;
// The frames of the run at the tail that tells the stream ending the data.
constexpr unsigned kTailRunFrames = 2;
// Frames of a joined stream at another rate that the resampler which brings it to the first
// stream's rate takes in before a position, for its filter to be full of the stream's samples.
constexpr uint64_t kResamplerReachFrames = 2;


std::shared_ptr<MpegAudioCodecParameters> MakeParameters(const MPEG::FrameInfo& frame) {
  std::shared_ptr<MpegAudioCodecParameters> parameters;
  if (frame.Layer == kMpegLayer2) parameters = std::make_shared<Mp2AudioCodecParameters>();
  if (frame.Layer == kMpegLayer3) parameters = std::make_shared<Mp3AudioCodecParameters>();
  if (!parameters) return nullptr;
  parameters->BitRate = frame.BitRate;
  parameters->PaddingBytes = frame.PaddingBytes;
  parameters->Flags = static_cast<uint16_t>((frame.Flags & 7u) | (frame.PrivateBit != 0 ? uint32_t{kMpegFlagPrivate} : 0u));
  parameters->Version = static_cast<uint8_t>(frame.Version);
  parameters->Mode = static_cast<uint8_t>(frame.Mode);
  parameters->Emphasis = static_cast<uint8_t>(frame.Emphasis);
  return parameters;
}

}  // namespace

Mpeg1AudioStreamParserPtr CreateMpeg1AudioStreamParser(IAbstractFileReader* reader, uint64_t dataOffset,
                                                       uint64_t dataLength) {
  std::unique_ptr<MPEG::Decoder> decoder = MPEG::Decoder::Create();
  if (!decoder) return nullptr;
  try {
    return std::make_shared<Mpeg1AudioStreamParser>(reader, dataOffset, dataLength, std::move(decoder));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Mpeg1AudioStreamParser::Mpeg1AudioStreamParser(IAbstractFileReader* reader, uint64_t dataOffset, uint64_t dataLength,
                                               std::unique_ptr<MPEG::Decoder> decoder) noexcept
    : _reader(reader),
      _dataOffset(dataOffset),
      _givenLength(dataLength),
      _dataLength(dataLength),
      _decoder(std::move(decoder)) {}

Mpeg1AudioStreamParser::~Mpeg1AudioStreamParser() { Clear(); }

void Mpeg1AudioStreamParser::Clear() {
  _dataLength = _givenLength;
  _version = 0;
  _layer = 0;
  _sampleRate = 0;
  _frameSamples = 0;
  _channels = 0;
  _bitRate = 0;
  _class = Mpeg1FrameSizeClass::Unknown;
  _frameBytes = 0;
  _firstFrameOffset = 0;
  _parameters.reset();
  _codecType = AudioCodecType::Undefined;
  _outputFormat.reset();
  _frameCount = 0;
  _totalSamples = 0;
  _currentFrame = 0;
  _smallestFrame = 0;
  _largestFrame = 0;
  _firstBitRate = 0;
  _lastPadding = 0;
  _varyingBitRate = false;
  _windowStart = 0;
  _decoderBase = 0;
  _readBuffer.Resize(0);
  _used = 0;
  _broken = false;
  std::vector<uint64_t>().swap(_index);
  std::vector<JoinedStream>().swap(_joinedStreams);
}

void Mpeg1AudioStreamParser::Learn(const MPEG::FrameInfo& frame) {
  _version = frame.Version;
  _layer = frame.Layer;
  _sampleRate = frame.SampleRate;
  _bitRate = frame.BitRate;
  _frameSamples = frame.SamplesPerFrame;
  _channels = static_cast<uint32_t>(frame.Channels);
  _firstBitRate = frame.BitRate;
  _parameters = MakeParameters(frame);
  _codecType = frame.Layer == kMpegLayer2   ? AudioCodecType::MP2
               : frame.Layer == kMpegLayer3 ? AudioCodecType::MP3
                                            : AudioCodecType::Undefined;
}

bool Mpeg1AudioStreamParser::Scan(const ScanRequest& request, ScanResult& result) {
  result = {};
  if (!_decoder) return false;
  const uint64_t base = _firstFrameOffset;
  const uint64_t available = _dataLength - base;
  if (request.buildIndex && (request.start != 0 || request.length < available)) return false;
  const uint64_t end = request.length > available - std::min(available, request.start)
                           ? available
                           : request.start + request.length;
  // A learning pass from the start begins at the first run of two frames, so that a sync word
  // before the stream (in a tag, a picture, garbage) is not taken for its first frame. Where no
  // two frames chain, the first header is taken as a stream of one frame.
  uint64_t skip = request.learning && request.start == 0 ? FindFirstRun(end) : 0;
  for (;;) {
    _decoder->Reset(false);
    if (request.buildIndex) {
      _index.clear();
      _joinedStreams.clear();
    }
    result = {};
    JoinedStream first;  // the stream of the pass's first frame
    if (request.learning) {
      _smallestFrame = 0;
      _largestFrame = 0;
      _firstBitRate = 0;
      _lastPadding = 0;
      _varyingBitRate = false;
    }
    // Positions the decoder reports count from `from`.
    const uint64_t from = request.start + skip;
    uint64_t position = from;
    int blocksWithoutFrame = 0;
    bool restart = false;
    bool done = false;
    while (!done && !restart && position < end) {
      if (!ReadBlock(position, end, _readBuffer) || _readBuffer.GetSize() == 0) break;
      position += _readBuffer.GetSize();
      int status = MPEG::kDecodeNeedMore;
      if (position < available) {
        status = _decoder->Parse(_readBuffer.GetData(), static_cast<int>(_readBuffer.GetSize()));
      } else {
        // The data ends with this block: a frame that ends with it needs no header after it.
        if (_decoder->Feed(_readBuffer.GetData(), static_cast<int>(_readBuffer.GetSize())) != MPEG::kDecodeOk) break;
        _decoder->SetEndOfData();
        status = _decoder->Parse(nullptr, 0);
      }
      for (;;) {
        if (status == MPEG::kDecodeBrokenFrame || status == MPEG::kDecodeInfoFrame ||
            status == MPEG::kDecodeNewFormat) {
          status = _decoder->Parse(nullptr, 0);
          continue;
        }
        if (status == MPEG::kDecodeNeedMore) {
          // The index walks every byte: a part joined on may lie after any stretch of bytes
          // that are no frames.
          done = !request.buildIndex &&
                 (result.frames >= request.frameLimit || ++blocksWithoutFrame >= kBlocksWithoutFrame);
          break;
        }
        if (status != MPEG::kDecodeOk) {
          done = true;
          break;
        }
        blocksWithoutFrame = 0;
        const MPEG::FrameInfo& frame = _decoder->GetFrameInfo();
        if (frame.SampleRate == 0 || frame.BitRate == 0 || frame.FrameLength <= 0 || frame.FramePosition < 0) {
          status = _decoder->Parse(nullptr, 0);
          continue;
        }
        const uint64_t relative = static_cast<uint64_t>(frame.FramePosition);
        const uint64_t offset = base + from + relative;
        const uint64_t length = static_cast<uint64_t>(frame.FrameLength);
        if (result.frames != 0 && !first.Holds(frame)) {
          // Streams joined end to end: only the index pass, which records each, reads on.
          result.joined = true;
          if (!request.buildIndex) {
            done = true;
            break;
          }
        }
        if (request.buildIndex) RecordJoinedStream(frame, result.frames);
        if (result.frames == 0) {
          if (!request.learning && !request.buildIndex &&
              (frame.Layer != _layer || frame.SampleRate != _sampleRate ||
               static_cast<uint32_t>(frame.Channels) != _channels)) {
            // Not a frame of the stream: try again past its first byte (no header lay before it).
            skip += relative + 1;
            restart = true;
            break;
          }
          result.firstOffset = offset;
          result.firstLength = length;
          if (request.learning) Learn(frame);
          first = JoinedStreamOf(frame, 0);
        } else if (result.frames == 1) {
          if (request.start == 0 && !request.buildIndex && offset != result.firstOffset + result.firstLength) {
            // No run of two frames: the first one stands alone.
            done = true;
            break;
          }
          if (request.learning) {
            _smallestFrame = static_cast<uint32_t>(length);
            _largestFrame = static_cast<uint32_t>(length);
          }
        } else {
          _smallestFrame = std::min(_smallestFrame, static_cast<uint32_t>(length));
          _largestFrame = std::max(_largestFrame, static_cast<uint32_t>(length));
          if (frame.BitRate != _firstBitRate) {
            _varyingBitRate = true;
            if (!request.buildIndex) {
              done = true;
              break;
            }
          }
        }
        ++result.frames;
        result.lastEnd = offset + length;
        _lastPadding = frame.PaddingBytes;
        if (request.buildIndex) _index.push_back(offset - result.firstOffset);
        status = _decoder->Parse(nullptr, 0);
      }
    }
    if (!restart) break;
  }
  const bool found = result.frames > 0;
  if (request.buildIndex) {
    if (found) {
      _index.push_back(result.lastEnd - result.firstOffset);
    } else {
      _index.clear();
    }
  }
  return found;
}

uint64_t Mpeg1AudioStreamParser::FindFirstRun(uint64_t end) {
  // The blocks read so far, from `windowStart`, less what lies before the last kRunBytes.
  std::vector<uint8_t> window;
  uint64_t windowStart = 0;
  for (uint64_t position = 0; position < end;) {
    if (!ReadBlock(position, end, _readBuffer) || _readBuffer.GetSize() == 0) break;
    position += _readBuffer.GetSize();
    window.insert(window.end(), _readBuffer.GetData(), _readBuffer.GetData() + _readBuffer.GetSize());
    const bool last = position >= end;
    int offset = 0;
    // A run found in the window's last bytes counts only at the end of the data: one that begins
    // before it may run past the bytes read so far.
    if (_decoder->FindSync(window.data(), static_cast<int>(window.size()), offset, 2) == MPEG::kDecodeOk &&
        (last || static_cast<uint64_t>(offset) + kRunBytes <= window.size())) {
      return windowStart + static_cast<uint64_t>(offset);
    }
    if (window.size() > kRunBytes) {
      const uint64_t dropped = window.size() - kRunBytes;
      window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(dropped));
      windowStart += dropped;
    }
  }
  return 0;
}

Mpeg1AudioStreamParser::JoinedStream Mpeg1AudioStreamParser::JoinedStreamOf(const MPEG::FrameInfo& frame,
                                                                         uint64_t firstFrame) noexcept {
  return {firstFrame, 0, frame.SampleRate, frame.SamplesPerFrame, static_cast<uint32_t>(frame.Channels),
          frame.Version, frame.Layer};
}

void Mpeg1AudioStreamParser::RecordJoinedStream(const MPEG::FrameInfo& info, uint64_t frame) {
  if (_joinedStreams.empty() || !_joinedStreams.back().Holds(info)) _joinedStreams.push_back(JoinedStreamOf(info, frame));
}

bool Mpeg1AudioStreamParser::ScanIndex() {
  ScanResult result;
  if (!Scan({0, _dataLength - _firstFrameOffset, kUnlimited, true, false}, result)) return false;
  _firstFrameOffset = result.firstOffset;
  return true;
}

bool Mpeg1AudioStreamParser::FinishFromIndex() {
  if (_index.size() < 2) return false;
  _frameCount = _index.size() - 1;
  _totalSamples = _frameCount * _frameSamples;
  if (_joinedStreams.size() < 2) {
    _joinedStreams.clear();
  } else {
    // Each joined stream counts with what the decoder makes of it at the first stream's rate.
    uint64_t samples = 0;
    for (size_t i = 0; i < _joinedStreams.size(); ++i) {
      JoinedStream& stream = _joinedStreams[i];
      const uint64_t end = i + 1 < _joinedStreams.size() ? _joinedStreams[i + 1].firstFrame : _frameCount;
      stream.firstSample = samples;
      samples += AtStreamRate(stream, (end - stream.firstFrame) * stream.frameSamples);
    }
    _totalSamples = samples;
  }
  const uint64_t end = _firstFrameOffset + _index.back();
  if (end < _dataLength) _dataLength = end;
  return true;
}

bool Mpeg1AudioStreamParser::Finish(const ScanResult& learned) {
  ScanResult last = learned;
  bool indexed = _mode != kMpeg1ParseStatistics;
  // Streams joined end to end are read by the index, which records where each begins.
  bool joined = learned.joined;
  const uint64_t bytes = _dataLength - _firstFrameOffset;
  const uint64_t estimate = bytes * 2 / (uint64_t{_smallestFrame} + _largestFrame);
  if (!indexed && !_varyingBitRate && !joined && estimate > kFramesLooked) {
    // The last frames tell where the stream ends and whether its frames stay alike.
    const uint64_t g = std::max(estimate - kFramesLooked, kFramesLooked);
    const uint64_t skipped = _smallestFrame == _largestFrame
                                 ? g * _smallestFrame
                                 : static_cast<uint64_t>(MulDiv64(static_cast<int64_t>(g),
                                                                  _bitRate * 125 * _frameSamples, _sampleRate));
    const uint64_t tail = kFramesLooked * _smallestFrame;
    const uint64_t start = skipped <= bytes && bytes - skipped >= tail ? bytes - tail : skipped;
    ScanResult found;
    if (TailIsAnotherStream(start, bytes)) {
      joined = true;
    } else if (Scan({start, bytes - std::min(start, bytes), kFramesLooked, false, false}, found)) {
      if (found.joined) {
        joined = true;
      } else {
        last = found;
      }
    } else {
      if (found.frames > 0 || _mode == kMpeg1ParseStatistics) return false;
      if (!Scan({0, bytes, kUnlimited, true, false}, last)) return false;
      _firstFrameOffset = last.firstOffset;
      indexed = true;
    }
  }
  joined = joined || _joinedStreams.size() > 1;
  if (_varyingBitRate || joined) {
    if (_mode == kMpeg1ParseStatistics) return false;
    _class = Mpeg1FrameSizeClass::Indexed;
    _bitRate = 1;
    _frameBytes = 1;
    return (indexed || ScanIndex()) && FinishFromIndex();
  }
  // Bytes after the last frame are no frames.
  if (last.lastEnd < _dataLength) _dataLength = last.lastEnd;
  _class = _smallestFrame != _largestFrame ? Mpeg1FrameSizeClass::Varying
           : _lastPadding != 0             ? Mpeg1FrameSizeClass::ConstantPadded
                                           : Mpeg1FrameSizeClass::Constant;
  _frameBytes = _smallestFrame;
  if (indexed) return FinishFromIndex();
  const uint64_t length = _dataLength - _firstFrameOffset;
  if (_class == Mpeg1FrameSizeClass::Varying) {
    // The frames a stream of this bit rate holds in these bytes.
    _frameCount = static_cast<uint64_t>(
        MulDiv64(static_cast<int64_t>(length + 1), _sampleRate, _bitRate * (_frameSamples / 8) * 1000));
  } else {
    // The frames after the first are all of the smallest length; the first one, which the
    // lengths leave out, may be a padding byte shorter (the stream's first frame unpadded).
    _frameCount = length < learned.firstLength ? 0 : (length - learned.firstLength) / _frameBytes + 1;
  }
  _totalSamples = _frameCount * _frameSamples;
  return true;
}

bool Mpeg1AudioStreamParser::TailIsAnotherStream(uint64_t start, uint64_t end) {
  // The bytes of a run of frames, in the aligned blocks the scans read.
  std::vector<uint8_t> tail;
  for (uint64_t at = start; at < end && tail.size() < kRunBytes;) {
    if (!ReadBlock(at, end, _readBuffer) || _readBuffer.GetSize() == 0) return false;
    tail.insert(tail.end(), _readBuffer.GetData(), _readBuffer.GetData() + _readBuffer.GetSize());
    at += _readBuffer.GetSize();
  }
  int offset = 0;
  MPEG::FrameHeader header;
  if (_decoder->FindSync(tail.data(), static_cast<int>(tail.size()), offset, kTailRunFrames) != MPEG::kDecodeOk ||
      !MPEG::ParseFrameHeader(tail.data() + offset, header)) {
    return false;
  }
  return header.Version != _version || header.Layer != _layer || header.SampleRate != _sampleRate ||
         header.Channels != _channels;
}

void Mpeg1AudioStreamParser::MakeOutputFormat() {
  _outputFormat.reset();
  if (_codecType == AudioCodecType::Undefined) return;
  _outputFormat = std::make_shared<AudioFormat>(_codecType, _sampleRate, _channels,
                                                _parameters ? _parameters->Clone() : nullptr);
}

bool Mpeg1AudioStreamParser::Open(int32_t mode) {
  uint64_t position = 0;
  if (_reader == nullptr || !_reader->IsOpen() || _firstFrameOffset >= _dataLength ||
      _dataOffset + _firstFrameOffset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    Clear();
    return false;
  }
  _reader->BeginRead();
  const bool sought = _reader->Seek(static_cast<int64_t>(_dataOffset + _firstFrameOffset), 0, position);
  _reader->EndRead();
  if (!sought) {
    Clear();
    return false;
  }
  _mode = mode;
  if (_sampleRate != 0 || _class != Mpeg1FrameSizeClass::Unknown) Clear();
  if (_decoder) _decoder->Reset(false);
  try {
    // Only an index of every frame sees a part joined on or bytes between frames wherever they
    // lie, so that the length is what reading delivers and every position is exact.
    const bool fullIndex = mode != kMpeg1ParseStatistics;
    ScanResult learned;
    if (!Scan({0, _dataLength, fullIndex ? kUnlimited : kFramesLooked, fullIndex, true}, learned) ||
        learned.firstOffset >= _dataLength) {
      Clear();
      return false;
    }
    _firstFrameOffset = learned.firstOffset;
    // A stream of one frame has only its first frame to measure, and what follows it (no two
    // frames chain there) is no stream.
    if (_smallestFrame == 0) _smallestFrame = _largestFrame = static_cast<uint32_t>(learned.firstLength);
    if (learned.frames == 1 && !learned.joined) _dataLength = learned.lastEnd;
    if (!Finish(learned)) {
      Clear();
      return false;
    }
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  _reader->BeginRead();
  _reader->Seek(static_cast<int64_t>(_dataOffset + _firstFrameOffset), 0, position);
  _reader->EndRead();
  _currentFrame = 0;
  StartReadingAt(0);
  MakeOutputFormat();
  return true;
}

uint64_t Mpeg1AudioStreamParser::GetPrerollSamples() const {
  if (_broken) return 0;
  if (_joinedStreams.empty()) return PrerollOf(_version, _layer, _channels, _frameSamples, _sampleRate);
  // The most any joined stream needs, at the first stream's rate, rounded up; a stream at
  // another rate also fills the resampler's filter first.
  uint64_t most = 0;
  for (const JoinedStream& stream : _joinedStreams) {
    uint64_t samples = PrerollOf(stream.version, stream.layer, stream.channels, stream.frameSamples, stream.rate);
    if (stream.rate != _sampleRate) samples += kResamplerReachFrames * stream.frameSamples;
    most = std::max(most, static_cast<uint64_t>(MulDivCeil64(static_cast<int64_t>(samples), _sampleRate, stream.rate)));
  }
  return most;
}

uint64_t Mpeg1AudioStreamParser::PrerollOf(uint16_t version, uint16_t layer, uint32_t channels, uint32_t frameSamples,
                                           uint32_t rate) const {
  if (layer == kMpegLayer1 || layer == kMpegLayer2) return 2 * uint64_t{frameSamples};
  if (layer != kMpegLayer3 || rate == 0) return 0;
  // Layer III: a frame's data may begin up to 511 bytes (255 in MPEG-2 and 2.5) back in the
  // frames before it, and the decoder gives the stream's samples only from the first frame
  // whose data all lies in the bytes it was given: the frames whose main data holds that reach,
  // counted at the smallest frame the scans saw (at the lowest bit rate when they saw none).
  // Two granules more let the decoder's overlap with the granule before and its synthesis
  // filter settle on the stream's samples.
  MPEG::FrameHeader smallest;
  smallest.Version = version;
  smallest.Layer = 3;
  smallest.Channels = channels;
  smallest.Flags = 4;  // a CRC word, which leaves the least room
  smallest.FrameLength = _smallestFrame;
  if (smallest.FrameLength == 0) {
    const uint64_t lowest = MPEG::GetStandardBitRate(version, 3, 1) * (version == 1 ? 144000 : 72000) / rate;
    smallest.FrameLength = static_cast<uint32_t>(lowest);
  }
  const uint64_t reach = version == 1 ? 511 : 255;
  const uint64_t room = std::max<uint64_t>(MPEG::GetMainDataBytes(smallest), 1);
  return (reach + room - 1) / room * uint64_t{frameSamples} + 2 * kLayer3GranuleSamples;
}

CodecParametersPtr Mpeg1AudioStreamParser::GetCodecParameters() const {
  return _parameters ? _parameters->Clone() : nullptr;
}

}  // namespace media
