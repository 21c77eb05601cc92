#pragma once
// The MPEG decoder over LAME's decoder: our own frame parser cuts the kept bytes into whole
// frames of one stream and reads the information tag; the library decodes the frames. One
// thread at a time.

#include <array>
#include <cstdint>
#include <vector>

#include "media/codecs/mpeg/hip_decoder_library.h"
#include "media/codecs/mpeg/mpeg_decoder.h"
#include "media/codecs/mpeg/mpeg_frame_header.h"

namespace MPEG {

class implDecoder final : public Decoder {
 public:
  // A step's status when it stopped before another stream's first frame.
  static constexpr int kStepAnotherStream = -1;

  explicit implDecoder(const FrameInfo* info) noexcept;

  int Feed(const uint8_t* bytes, int count) override;
  int Decode(const uint8_t* bytes, int count, double* out, int capacity, int& written) override;
  int Decode(const uint8_t* bytes, int count, float* out, int capacity, int& written) override;
  int Decode(const uint8_t* bytes, int count, int32_t* out, int capacity, int& written, int& clipped) override;
  int Decode(const uint8_t* bytes, int count, int16_t* out, int capacity, int& written, int& clipped) override;
  int DecodeStereo(const uint8_t* bytes, int count, double* out, int capacity, int& written) override;
  int DecodeStereo(const uint8_t* bytes, int count, float* out, int capacity, int& written) override;
  int DecodeStereo(const uint8_t* bytes, int count, int32_t* out, int capacity, int& written, int& clipped) override;
  int DecodeStereo(const uint8_t* bytes, int count, int16_t* out, int capacity, int& written, int& clipped) override;
  int Parse(const uint8_t* bytes, int count) override;
  int FindSync(const uint8_t* bytes, int count, int& offset, unsigned framesWanted) override;
  void SetEndOfData() override { _endOfData = true; }
  unsigned GetReservoirFrames() const override { return _reservoirFrames; }
  uint64_t GetSamplesNotDecoded() const override { return _samplesNotDecoded; }
  int Reset(bool keepFormat) override;
  const FrameInfo& GetFrameInfo() const override { return _info; }
  const VbrTag& GetVbrTag() const override { return _tag; }

 private:
  // The sample type and form of the decode calls, fixed by the first one after a reset.
  struct OutputForm {
    int bits = 0;  // 0: not fixed yet
    bool isFloat = false;
    bool stereo = false;
    bool operator==(const OutputForm&) const = default;
  };

  template <typename Sample>
  int Run(const uint8_t* bytes, int count, Sample* out, int capacity, bool stereo, int& written);
  // One step over the kept bytes: reads the next frame of the stream and, with `synthesize`,
  // hands it to the library and takes the next decoded frame into _left and _right
  // (_decodedFrames samples per channel).
  int Step(bool synthesize);
  // Gives the library the frame at the kept bytes' read position (and, before the library's
  // first audio header, the bytes after it that the library looks at first) and takes what the
  // library read of it. A step status.
  int Synthesize(uint64_t frameLength);
  // Moves the kept bytes on to the next header of the stream (of any stream before the first);
  // false when the kept bytes hold none, keeping a tail that may begin one.
  bool SeekHeader(FrameHeader& header);
  // Moves the kept bytes on to the next frame to decode: the one that begins where the last one
  // ended, when it is of the same stream; else, at the start and after a gap, the first header
  // that a second header of its stream follows where its frame ends, or, at the end of the data,
  // whose frame ends where the data does. False while the kept bytes hold none that can be told,
  // keeping the bytes from the first that may still be one.
  bool SeekChainedHeader(FrameHeader& header);
  // When reading frames: whether the kept bytes where the last frame ended begin no frame of
  // the stream.
  bool StrayBytesFollow() const;
  void TakeFrameInfo(const FrameHeader& header, int64_t position);
  // Converts the decoded frame into the caller's output and the rest into _kept.
  void Deliver(uint8_t* out, uint64_t& room, uint64_t& delivered);
  bool Append(const uint8_t* bytes, int count);
  void Consume(uint64_t bytes);
  uint64_t Available() const { return _input.size() - _read; }

  FrameInfo _info;
  VbrTag _tag;
  impl::HipStream _hip;

  // The bytes fed and not yet read; _read is the next byte, _base the stream position of the
  // first kept byte.
  std::vector<uint8_t> _input;
  uint64_t _read = 0;
  int64_t _base = 0;
  // Whether the bytes kept end the data (SetEndOfData, until the next bytes are fed).
  bool _endOfData = false;

  // The stream being followed: set by its first header, or by a reset that keeps the format.
  bool _streamKnown = false;
  FrameHeader _stream;
  bool _firstFrameFound = false;
  // The next header taken for a stream (at the start, or where a new stream begins) may be its
  // information frame.
  bool _infoFramePossible = true;
  // The stream position where the last frame read ends, and its header; -1 before the first.
  int64_t _chainEnd = -1;
  FrameHeader _chainHeader;
  // Reading frames after stray bytes: the next frame is the first of a run, of any stream.
  bool _seekingRun = false;
  unsigned _reservoirFrames = 0;
  // Bytes of layer III main data the library was given since its state was made (counted up to
  // the furthest a frame's data reaches back): a frame whose data begins further back is not
  // the stream's.
  uint32_t _mainDataHeld = 0;
  uint64_t _samplesNotDecoded = 0;
  // The stream position up to which the library has been given the bytes.
  int64_t _libraryFedTo = 0;

  // Set by a decode call that has read time of the stream (samples delivered, or frames that
  // gave none): a step then stops before another stream.
  bool _endBeforeAnotherStream = false;

  OutputForm _form;
  std::array<int16_t, kMaxSamplesPerFrame> _left{};
  std::array<int16_t, kMaxSamplesPerFrame> _right{};
  int _decodedFrames = 0;
  // Decoded samples the caller could not take yet, in the fixed output form.
  std::array<uint8_t, 2 * kMaxSamplesPerFrame * sizeof(double)> _kept{};
  uint64_t _keptOffset = 0;
  uint64_t _keptBytes = 0;
};

}  // namespace MPEG
