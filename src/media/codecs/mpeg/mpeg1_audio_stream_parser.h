#pragma once
// The MPEG audio frames of a byte range of a media file (layers II and III of MPEG-1, 2 and 2.5):
// the parser learns the stream's format, length and frame-size pattern from an index of every
// frame (or, counting only, from a scan of its first and last frames), positions on a sample and
// hands out the compressed frames one by one as time-stamped audio buffers. It decodes nothing: the
// MPEG decoder finds and reads the frame headers. The bytes may have been written by anyone:
// lengths and positions are 64-bit, a buffer is never sized from a number the file gives, and a
// frame that cannot be read whole stops the reading until the next seek. One thread at a time;
// every seek and read on the file is one group between BeginRead and EndRead.

#include <cstdint>
#include <memory>

#include "media/audio_codec_type.h"
#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/codec_parameters.h"

namespace media {

class IAbstractFileReader;

// How a stream's frame sizes run, which decides how a sample is found.
enum class Mpeg1FrameSizeClass : uint32_t {
  Unknown = 0,
  Varying = 1,         // sizes differ (padding): positions are estimated from the bit rate
  ConstantPadded = 2,  // one size, padding bytes on the frames
  Constant = 3,        // one size, no padding: a frame's position is exact
  Indexed = 4,         // the bit rate varies or streams are joined: positions come from the index
};

// What Open learns and keeps.
enum Mpeg1ParserMode : int32_t {
  // Counts from the first and last frames, positions estimated; a varying bit rate is refused,
  // and a part joined on or bytes between frames away from the ends are not seen.
  kMpeg1ParseStatistics = 0,
  // An index of every frame, whatever the bit rate: the length is what reading delivers, and
  // every position is exact wherever parts are joined or bytes that are no frames lie.
  kMpeg1ParseIndexVarying = 1,
  kMpeg1ParseFullIndex = 2,  // the same
};

class IMpeg1AudioStreamParser {
 public:
  virtual ~IMpeg1AudioStreamParser() = default;

  // Scans the stream and prepares reading from its first frame. False, with everything learnt
  // forgotten, when the data holds no stream the mode can take.
  virtual bool Open(int32_t mode) = 0;
  // Forgets everything learnt; keeps the file, the data range, the mode and the decoder.
  virtual void Clear() = 0;
  // Positions on the frame holding the sample (cut to 0 .. the total); false when the stream is
  // not open or the position cannot be found.
  virtual bool Seek(int64_t sample) = 0;
  // The first sample of the next frame ReadFrame hands out.
  virtual uint64_t GetPosition() const = 0;
  // The file position reading has reached.
  virtual uint64_t GetBytePosition() const = 0;
  // The next frame, exactly its bytes (without bytes that are no frames after it),
  // time-stamped with its first sample; empty at the end, on a read failure, and after a frame
  // that could not be read whole (until the next Seek).
  virtual AudioBufferPtr ReadFrame() = 0;
  // MP2 or MP3; Undefined before a successful Open.
  virtual AudioCodecType GetCodecType() const = 0;
  virtual uint64_t GetTotalSamples() const = 0;
  virtual uint32_t GetChannels() const = 0;
  virtual uint32_t GetSampleRate() const = 0;
  // kbit/s of the first frame; 1 for an indexed stream.
  virtual uint32_t GetBitrate() const = 0;
  virtual uint32_t GetFrameSamples() const = 0;
  // The samples a decoder needs before a position to reach it settled: two frames for layers I
  // and II, three for layer III; 0 when reading has broken off.
  virtual uint64_t GetPrerollSamples() const = 0;
  // A copy of the stream's parameters (version, layer, mode, bit rate, flags of its first frame).
  virtual CodecParametersPtr GetCodecParameters() const = 0;

  // What the scans found, for diagnostics: the class, the smallest frame's bytes (1 when
  // indexed), the frames counted or estimated, the index entries (0 without an index), the data
  // length after trailing bytes that are no frames were cut, and the first frame's offset in it.
  virtual Mpeg1FrameSizeClass GetFrameSizeClass() const = 0;
  virtual uint32_t GetFrameBytes() const = 0;
  virtual uint64_t GetFrameCount() const = 0;
  virtual uint64_t GetIndexEntries() const = 0;
  virtual uint64_t GetDataLength() const = 0;
  virtual uint64_t GetFirstFrameOffset() const = 0;
};

using Mpeg1AudioStreamParserPtr = std::shared_ptr<IMpeg1AudioStreamParser>;

// A parser of the `dataLength` bytes from `dataOffset` of the file `reader` reads (which must
// outlive it), in mode kMpeg1ParseIndexVarying until Open says otherwise. Empty when memory runs
// out.
Mpeg1AudioStreamParserPtr CreateMpeg1AudioStreamParser(IAbstractFileReader* reader, uint64_t dataOffset,
                                                       uint64_t dataLength);

}  // namespace media
