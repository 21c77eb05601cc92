#include "media/codecs/mpeg/mpeg_decoder_impl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "convert/channels/channel_arrays.h"

namespace MPEG {
namespace {

// Kept bytes already read are dropped from the front once they are this many (or half the
// store), so that feeding in small pieces moves little.
constexpr uint64_t kCompactBytes = 64 * 1024;
// A store grown beyond this by one large feed is given back at a reset.
constexpr size_t kKeepCapacity = 1024 * 1024;

constexpr uint64_t kNotFound = ~uint64_t{0};

// The furthest a layer III frame's data begins before its own main data (9 bits of offset).
constexpr uint32_t kMaxMainDataBegin = 511;

// The position of the first header in data[from, size) that the decoder can take (of `stream`
// when one is given), or kNotFound.
uint64_t FindHeader(const uint8_t* data, uint64_t size, uint64_t from, const FrameHeader* stream,
                    FrameHeader& header) {
  uint64_t at = from;
  while (size - at >= kFrameHeaderBytes) {
    const void* sync = std::memchr(data + at, 0xFF, size - at - (kFrameHeaderBytes - 1));
    if (sync == nullptr) return kNotFound;
    at = static_cast<uint64_t>(static_cast<const uint8_t*>(sync) - data);
    if (ParseFrameHeader(data + at, header) && (stream == nullptr || IsSameStream(header, *stream))) return at;
    ++at;
  }
  return kNotFound;
}

// The stream that a frame information record describes; false when it describes none.
bool StreamOf(const FrameInfo& info, FrameHeader& stream) {
  if (info.Version < 1 || info.Version > 3 || info.Layer < 1 || info.Layer > 3 || info.SampleRateIndex < 0 ||
      info.SampleRateIndex > 8 || info.SampleRateIndex / 3 != info.Version - 1 ||
      (info.Channels != 1 && info.Channels != 2)) {
    return false;
  }
  stream = {};
  stream.Version = info.Version;
  stream.Layer = info.Layer;
  stream.SampleRateIndex = info.SampleRateIndex;
  stream.Channels = static_cast<uint32_t>(info.Channels);
  return true;
}

}  // namespace

implDecoder::implDecoder(const FrameInfo* info) noexcept {
  if (info != nullptr) _info = *info;
}

bool implDecoder::Append(const uint8_t* bytes, int count) {
  if (_read != 0 && (_read >= kCompactBytes || 2 * _read >= _input.size())) {
    _input.erase(_input.begin(), _input.begin() + static_cast<std::ptrdiff_t>(_read));
    _base += static_cast<int64_t>(_read);
    _read = 0;
  }
  try {
    _input.insert(_input.end(), bytes, bytes + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  _endOfData = false;
  return true;
}

void implDecoder::Consume(uint64_t bytes) { _read += std::min(bytes, Available()); }

int implDecoder::Feed(const uint8_t* bytes, int count) {
  if (bytes == nullptr || count <= 0) return kDecodeOk;
  return Append(bytes, count) ? kDecodeOk : kDecodeFailed;
}

bool implDecoder::SeekHeader(FrameHeader& header) {
  const uint64_t at = FindHeader(_input.data(), _input.size(), _read, _streamKnown ? &_stream : nullptr, header);
  if (at == kNotFound) {
    // The last bytes may begin a header that the next feed completes.
    _read = std::max(_read, _input.size() - std::min<uint64_t>(_input.size(), kFrameHeaderBytes - 1));
    return false;
  }
  _read = at;
  return true;
}

bool implDecoder::StrayBytesFollow() const {
  FrameHeader header;
  return _streamKnown && _chainEnd == _base + static_cast<int64_t>(_read) && Available() >= kFrameHeaderBytes &&
         !(ParseFrameHeader(_input.data() + _read, header) && IsSameStream(header, _stream));
}

bool implDecoder::SeekChainedHeader(FrameHeader& header) {
  const uint8_t* data = _input.data();
  const uint64_t size = _input.size();
  if (_chainEnd == _base + static_cast<int64_t>(_read)) {
    if (Available() < kFrameHeaderBytes) return false;
    if (ParseFrameHeader(data + _read, header) && IsSameStream(header, _chainHeader)) return true;
  }
  // A header is taken only when the frame it claims ends at the next header of its stream: sync
  // words inside a tag, a picture or the audio data of another stream rarely do. At the end of
  // the data a frame that ends where the data does has no successor to wait for.
  for (uint64_t at = _read;; ++at) {
    at = FindHeader(data, size, at, nullptr, header);
    if (at == kNotFound) {
      _read = std::max(_read, size - std::min<uint64_t>(size, kFrameHeaderBytes - 1));
      return false;
    }
    const uint64_t next = at + header.FrameLength;
    if (_endOfData && next == size) {
      _read = at;
      return true;
    }
    if (size < next + kFrameHeaderBytes) {
      if (_endOfData) continue;
      _read = at;
      return false;
    }
    FrameHeader following;
    if (ParseFrameHeader(data + next, following) && IsSameStream(following, header)) {
      _read = at;
      return true;
    }
  }
}

void implDecoder::TakeFrameInfo(const FrameHeader& header, int64_t position) {
  _info.SampleRate = header.SampleRate;
  _info.SampleRateIndex = header.SampleRateIndex;
  _info.Channels = static_cast<int32_t>(header.Channels);
  _info.FrameLength = static_cast<int32_t>(header.FrameLength);
  _info.SamplesPerFrame = header.SamplesPerFrame;
  _info.Version = header.Version;
  _info.Layer = header.Layer;
  _info.Mode = header.Mode;
  _info.ModeExtension = header.ModeExtension;
  _info.Flags = header.Flags;
  _info.BitRate = header.BitRate;
  _info.BitRateIndex = header.BitRateIndex;
  _info.PrivateBit = header.PrivateBit;
  _info.Emphasis = header.Emphasis;
  _info.PaddingBytes = header.PaddingBytes;
  _info.FramePosition = position;
  if (!_firstFrameFound) {
    _info.FirstFramePosition = position;
    _firstFrameFound = true;
  }
}

int implDecoder::Step(bool synthesize) {
  _decodedFrames = 0;
  FrameHeader header;
  // A frame is read only when all of it is there, and before the library's first audio header
  // only when the bytes the library looks at before it takes a frame are there too (or the data
  // ends before them): so the library reads each frame in the step that hands it over, and a
  // step's samples are its frame's. Decoding takes a frame only where frames chain; reading
  // frames takes every header of the stream, as the stream parser checks its runs itself.
  bool found = false;
  if (synthesize) {
    found = SeekChainedHeader(header);
  } else if (_seekingRun || StrayBytesFollow()) {
    // Bytes that begin no frame of the stream follow its frames (a tag, garbage, the end of a
    // stream that another is joined to): reading goes on at the next run of frames, of this
    // stream or of a joined one.
    _seekingRun = true;
    found = SeekChainedHeader(header);
    _seekingRun = !found;
  } else {
    found = SeekHeader(header);
  }
  if (!found || Available() < header.FrameLength) return kDecodeNeedMore;
  if (_streamKnown && !IsSameStream(header, _stream)) {
    // Another stream begins (streams joined end to end). A decode call that has read time of
    // the stream before ends before it, so that one call reads one stream.
    if (_endBeforeAnotherStream) return kStepAnotherStream;
    // The library, which holds no frame between steps, starts again on the new stream, and
    // waits for its first look again.
    _hip.Drop();
    _mainDataHeld = 0;
    _streamKnown = false;
    _infoFramePossible = true;
  }
  if (synthesize && _hip.AwaitsFirstHeader() && Available() < impl::HipStream::kFirstFeedBytes && !_endOfData) {
    return kDecodeNeedMore;
  }
  const int64_t position = _base + static_cast<int64_t>(_read);
  const uint8_t* frame = _input.data() + _read;
  _chainEnd = position + static_cast<int64_t>(header.FrameLength);
  _chainHeader = header;
  VbrTag tag;
  const bool infoFrame = ReadVbrTag(header, frame, header.FrameLength, tag);
  const bool streamsOwnInfoFrame = infoFrame && !_streamKnown && _infoFramePossible;
  if (infoFrame && !streamsOwnInfoFrame) {
    // An information frame inside the stream begins a part joined on in the same layout (files
    // joined end to end): a header, which holds no audio, passed over as at the start.
    Consume(header.FrameLength);
    return kDecodeInfoFrame;
  }
  if (!_streamKnown) {
    // The stream's first frame may be its information frame; the first audio frame's header
    // then sets the stream.
    _infoFramePossible = false;
    TakeFrameInfo(header, position);
    if (!streamsOwnInfoFrame) {
      _streamKnown = true;
      _stream = header;
      return kDecodeNewFormat;
    }
    _tag = tag;
    if ((tag.Flags & kVbrTagFrames) != 0) _info.TotalFrames = tag.Frames;
    _info.EncoderDelay = tag.EncoderDelay;
    _info.EncoderPadding = tag.EncoderPadding;
    // The library reads the tag itself and passes over the frame, which holds no audio.
    const int status = synthesize ? Synthesize(header.FrameLength) : kDecodeOk;
    Consume(header.FrameLength);
    return status == kDecodeOk ? kDecodeInfoFrame : status;
  }
  TakeFrameInfo(header, position);
  _reservoirFrames = MPEG::GetReservoirFrames(header, frame, header.FrameLength);
  if (!synthesize) {
    Consume(header.FrameLength);
    return kDecodeOk;
  }
  // A layer III frame whose data begins before the first byte the library was given is decoded
  // from whatever the library's store held there: none, some or all of its granules come out, by
  // chance, and none is the stream's. Its samples are dropped, so that its time passes without
  // output as for a frame the library gives nothing for.
  const uint32_t heldBefore = _hip.IsFresh() ? 0 : _mainDataHeld;
  const bool reservoirHeld = MPEG::GetMainDataBegin(header, frame, header.FrameLength) <= heldBefore;
  const int status = Synthesize(header.FrameLength);
  _mainDataHeld = std::min(heldBefore + MPEG::GetMainDataBytes(header), kMaxMainDataBegin);
  if (!reservoirHeld) _decodedFrames = 0;
  if (status == kDecodeOk && _decodedFrames == 0) _samplesNotDecoded += header.SamplesPerFrame;
  Consume(header.FrameLength);
  return status;
}

int implDecoder::Synthesize(uint64_t frameLength) {
  const int64_t position = _base + static_cast<int64_t>(_read);
  // Bytes the parser skipped before the frame are not given; bytes after it may have been, by a
  // feed before the first audio header that reaches past a short frame.
  const int64_t from = _hip.IsFresh() ? position : std::max(position, _libraryFedTo);
  const uint64_t length =
      _hip.AwaitsFirstHeader() ? std::max<uint64_t>(frameLength, impl::HipStream::kFirstFeedBytes) : frameLength;
  const int64_t to = position + static_cast<int64_t>(length);
  const uint64_t count = to > from ? static_cast<uint64_t>(to - from) : 0;
  const uint8_t* bytes = _input.data() + (from - _base);
  // Only at the end of the data does the library's first look reach past the last byte (the
  // step waits for those bytes otherwise): it finds zeros there, which begin no frame.
  const int64_t end = _base + static_cast<int64_t>(_input.size());
  std::array<uint8_t, impl::HipStream::kFirstFeedBytes> padded{};
  if (to > end) {
    std::memcpy(padded.data(), bytes, static_cast<uint64_t>(end - from));
    bytes = padded.data();
  }
  const int samples = _hip.Decode(bytes, count, _left.data(), _right.data());
  if (count != 0) _libraryFedTo = std::min(to, end);
  if (samples == impl::HipStream::kNoMemory) return kDecodeFailed;
  if (samples == impl::HipStream::kRefused) return kDecodeBrokenFrame;
  _decodedFrames = std::min(samples, static_cast<int>(kMaxSamplesPerFrame));
  return kDecodeOk;
}

void implDecoder::Deliver(uint8_t* out, uint64_t& room, uint64_t& delivered) {
  const uint32_t channels = _form.stereo ? 2 : _stream.Channels;
  const uint64_t sampleBytes = static_cast<uint64_t>(_form.bits) / 8;
  const uint64_t frames = static_cast<uint64_t>(_decodedFrames);
  const uint64_t samples = frames * channels;
  const void* arrays[2] = {_left.data(), _stream.Channels == 1 ? _left.data() : _right.data()};
  const auto convertInto = [&](uint8_t* target) {
    convert::WriteChannelsToInterleaved(target, _form.bits, _form.isFloat, 0, arrays, 16, false, 0, frames, channels);
  };
  if (room >= samples) {
    convertInto(out + delivered * sampleBytes);
    delivered += samples;
    room -= samples;
    return;
  }
  // Whole frames of the channels only: the call is full with what room is left.
  const uint64_t taken = room - room % channels;
  convertInto(_kept.data());
  std::memcpy(out + delivered * sampleBytes, _kept.data(), taken * sampleBytes);
  _keptOffset = taken * sampleBytes;
  _keptBytes = (samples - taken) * sampleBytes;
  delivered += taken;
  room = 0;
}

template <typename Sample>
int implDecoder::Run(const uint8_t* bytes, int count, Sample* out, int capacity, bool stereo, int& written) {
  written = 0;
  if (count < 0 || capacity < 0 || (capacity > 0 && out == nullptr)) return kDecodeFailed;
  const OutputForm form{static_cast<int>(8 * sizeof(Sample)), std::is_floating_point_v<Sample>, stereo};
  if (_form.bits == 0) {
    _form = form;
  } else if (!(_form == form)) {
    return kDecodeFailed;
  }
  const uint64_t perFrame = stereo ? 2 : 1;
  uint64_t room = static_cast<uint64_t>(capacity) * perFrame;
  uint64_t delivered = 0;
  uint8_t* target = reinterpret_cast<uint8_t*>(out);
  if (_keptBytes != 0 && room != 0) {
    // Whole frames, of the stream the kept samples are of; what does not fit waits again.
    const uint64_t channels = stereo ? 2 : _stream.Channels;
    const uint64_t take = std::min<uint64_t>(_keptBytes / sizeof(Sample), room - room % channels);
    std::memcpy(target, _kept.data() + _keptOffset, take * sizeof(Sample));
    _keptOffset += take * sizeof(Sample);
    _keptBytes -= take * sizeof(Sample);
    delivered = take;
    room = _keptBytes != 0 ? 0 : room - take;
  }
  int status = kDecodeOk;
  if (bytes != nullptr && count > 0 && !Append(bytes, count)) {
    status = kDecodeFailed;
  } else {
    // The time the call has read: samples delivered, or frames read that gave none.
    const uint64_t notDecodedBefore = _samplesNotDecoded;
    while (room != 0) {
      _endBeforeAnotherStream = delivered != 0 || _samplesNotDecoded != notDecodedBefore;
      const int step = Step(true);
      if (step == kStepAnotherStream) break;
      if (_decodedFrames > 0) Deliver(target, room, delivered);
      if (step == kDecodeNeedMore || step == kDecodeBrokenFrame) {
        status = delivered != 0 ? kDecodeOk : step;
        break;
      }
      if (step == kDecodeFailed) {
        status = kDecodeFailed;
        break;
      }
    }
  }
  written = static_cast<int>(delivered / perFrame);
  return status;
}

int implDecoder::Decode(const uint8_t* bytes, int count, double* out, int capacity, int& written) {
  return Run(bytes, count, out, capacity, false, written);
}
int implDecoder::Decode(const uint8_t* bytes, int count, float* out, int capacity, int& written) {
  return Run(bytes, count, out, capacity, false, written);
}
int implDecoder::Decode(const uint8_t* bytes, int count, int32_t* out, int capacity, int& written, int& clipped) {
  clipped = 0;
  return Run(bytes, count, out, capacity, false, written);
}
int implDecoder::Decode(const uint8_t* bytes, int count, int16_t* out, int capacity, int& written, int& clipped) {
  clipped = 0;
  return Run(bytes, count, out, capacity, false, written);
}
int implDecoder::DecodeStereo(const uint8_t* bytes, int count, double* out, int capacity, int& written) {
  return Run(bytes, count, out, capacity, true, written);
}
int implDecoder::DecodeStereo(const uint8_t* bytes, int count, float* out, int capacity, int& written) {
  return Run(bytes, count, out, capacity, true, written);
}
int implDecoder::DecodeStereo(const uint8_t* bytes, int count, int32_t* out, int capacity, int& written,
                              int& clipped) {
  clipped = 0;
  return Run(bytes, count, out, capacity, true, written);
}
int implDecoder::DecodeStereo(const uint8_t* bytes, int count, int16_t* out, int capacity, int& written,
                              int& clipped) {
  clipped = 0;
  return Run(bytes, count, out, capacity, true, written);
}

int implDecoder::Parse(const uint8_t* bytes, int count) {
  if (count < 0 || (bytes != nullptr && count > 0 && !Append(bytes, count))) return kDecodeFailed;
  _endBeforeAnotherStream = false;
  return Step(false);
}

int implDecoder::FindSync(const uint8_t* bytes, int count, int& offset, unsigned framesWanted) {
  offset = 0;
  Reset(false);
  if (bytes == nullptr || count <= 0) return kDecodeNeedMore;
  const uint64_t size = static_cast<uint64_t>(count);
  const uint64_t wanted = framesWanted < 2 ? 3 : framesWanted;
  VbrTag tag;  // made once: the search may try a candidate at every byte
  uint64_t candidate = 0;
  while (candidate < size) {
    // Walks the frames from the candidate on, as a fresh decoder reading from there would.
    FrameHeader stream;
    bool streamKnown = false;
    bool infoFrameSeen = false;
    uint64_t chained = 0;
    uint64_t chainStart = 0;
    uint64_t chainEnd = 0;
    uint64_t at = candidate;
    uint64_t next = kNotFound;
    while (next == kNotFound) {
      FrameHeader header;
      uint64_t found = kNotFound;
      if (chained == 0) {
        found = FindHeader(bytes, size, at, streamKnown ? &stream : nullptr, header);
      } else if (size - at >= kFrameHeaderBytes && ParseFrameHeader(bytes + at, header) &&
                 IsSameStream(header, stream)) {
        // Only a header of the stream where the chain ends continues it.
        found = at;
      }
      if (found == kNotFound || size - found < header.FrameLength) {
        // No frame of the stream continues the run, or the bytes end before it could be told.
        // The candidate is passed over, not waited for: a stray sync word in the audio data that
        // claims a long frame would otherwise hide the stream's runs after it (in the last bytes
        // of a file, which no more bytes follow).
        if (found == kNotFound && chained == 0) return kDecodeNeedMore;
        next = chained == 0 ? found + 1 : chainStart + 1;
        break;
      }
      if (!streamKnown) {
        if (!infoFrameSeen && ReadVbrTag(header, bytes + found, header.FrameLength, tag)) {
          infoFrameSeen = true;
          at = found + header.FrameLength;
          continue;
        }
        streamKnown = true;
        stream = header;
      }
      if (chained == 0) {
        chainStart = found;
        chainEnd = found;
      }
      chainEnd += header.FrameLength;
      if (++chained == wanted) {
        offset = static_cast<int>(chainStart);
        return kDecodeOk;
      }
      at = chainEnd;
    }
    candidate = next;
  }
  return kDecodeNeedMore;
}

int implDecoder::Reset(bool keepFormat) {
  _input.clear();
  if (_input.capacity() > kKeepCapacity) _input.shrink_to_fit();
  _read = 0;
  _base = 0;
  _hip.Drop();
  _libraryFedTo = 0;
  _form = {};
  _keptOffset = 0;
  _keptBytes = 0;
  _decodedFrames = 0;
  _reservoirFrames = 0;
  _mainDataHeld = 0;
  _samplesNotDecoded = 0;
  _firstFrameFound = false;
  _infoFramePossible = true;
  _chainEnd = -1;
  _seekingRun = false;
  _endOfData = false;
  if (keepFormat) {
    _streamKnown = StreamOf(_info, _stream);
  } else {
    _info = {};
    _tag = {};
    _streamKnown = false;
  }
  return kDecodeOk;
}

}  // namespace MPEG
