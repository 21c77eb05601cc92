#pragma once
// The MPEG audio stream parser over the MPEG decoder's frame reading. Positions are counted in
// bytes from the start of the data range unless a name says otherwise; the file is read in
// blocks that never cross a 16 KiB boundary of the file. One thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/codecs/mpeg/mpeg1_audio_stream_parser.h"
#include "media/codecs/mpeg/mpeg_decoder.h"
#include "media/memory/aligned_memory_buffer.h"

namespace media {

class Mpeg1AudioStreamParser final : public IMpeg1AudioStreamParser {
 public:
  Mpeg1AudioStreamParser(IAbstractFileReader* reader, uint64_t dataOffset, uint64_t dataLength,
                         std::unique_ptr<MPEG::Decoder> decoder) noexcept;
  ~Mpeg1AudioStreamParser() override;
  Mpeg1AudioStreamParser(const Mpeg1AudioStreamParser&) = delete;
  Mpeg1AudioStreamParser& operator=(const Mpeg1AudioStreamParser&) = delete;

  bool Open(int32_t mode) override;
  void Clear() override;
  bool Seek(int64_t sample) override;
  uint64_t GetPosition() const override { return FirstSampleOf(_currentFrame); }
  uint64_t GetBytePosition() const override;
  AudioBufferPtr ReadFrame() override;
  AudioCodecType GetCodecType() const override { return _codecType; }
  uint64_t GetTotalSamples() const override { return _totalSamples; }
  uint32_t GetChannels() const override { return _channels; }
  uint32_t GetSampleRate() const override { return _sampleRate; }
  uint32_t GetBitrate() const override { return _bitRate; }
  uint32_t GetFrameSamples() const override { return _frameSamples; }
  uint64_t GetPrerollSamples() const override;
  CodecParametersPtr GetCodecParameters() const override;
  Mpeg1FrameSizeClass GetFrameSizeClass() const override { return _class; }
  uint32_t GetFrameBytes() const override { return _frameBytes; }
  uint64_t GetFrameCount() const override { return _frameCount; }
  uint64_t GetIndexEntries() const override { return _index.size(); }
  uint64_t GetDataLength() const override { return _dataLength; }
  uint64_t GetFirstFrameOffset() const override { return _firstFrameOffset; }

 private:
  // One pass of the decoder over the data: from `start` (counted from the first frame) over
  // `length` bytes, stopping once `frameLimit` frames are counted, building the frame index or
  // learning the stream's format.
  struct ScanRequest {
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t frameLimit = 0;
    bool buildIndex = false;
    bool learning = false;
  };
  // What a pass found; positions from the start of the data.
  struct ScanResult {
    uint64_t frames = 0;
    uint64_t firstOffset = 0;
    uint64_t firstLength = 0;
    uint64_t lastEnd = 0;
    bool joined = false;  // a stream of another layer, rate or channel count followed the first
  };
  // One of the streams joined end to end in the data, found by the index pass: where its frames
  // begin in the index and at the first stream's rate, and its own frames' form.
  struct JoinedStream {
    uint64_t firstFrame = 0;
    uint64_t firstSample = 0;
    uint32_t rate = 0;
    uint32_t frameSamples = 0;
    uint32_t channels = 0;
    uint16_t version = 0;
    uint16_t layer = 0;

    // Whether `frame` is of this stream.
    bool Holds(const MPEG::FrameInfo& frame) const noexcept {
      return frame.Version == version && frame.Layer == layer && frame.SampleRate == rate &&
             static_cast<uint32_t>(frame.Channels) == channels;
    }
  };
  // The stream of `frame`, beginning at index frame `firstFrame`.
  static JoinedStream JoinedStreamOf(const MPEG::FrameInfo& frame, uint64_t firstFrame) noexcept;
  // Index pass: a new joined stream record when index frame `frame` begins another stream.
  void RecordJoinedStream(const MPEG::FrameInfo& info, uint64_t frame);

  bool Scan(const ScanRequest& request, ScanResult& result);
  // Where the first run of two frames begins in the data up to `end` (counted from the first
  // frame), read a window at a time; 0 when no two frames chain.
  uint64_t FindFirstRun(uint64_t end);
  // Takes the format of the learning pass's first frame.
  void Learn(const MPEG::FrameInfo& frame);
  // A pass over every frame from the first one, building the index; the first frame found
  // becomes the first frame.
  bool ScanIndex();
  // Frame count, total samples and data length from the index.
  bool FinishFromIndex();
  // After the learning pass: for a constant bit rate a pass over the last frames (or every
  // frame), the data cut after the last frame, the class and the frame count; for a varying one
  // the index.
  bool Finish(const ScanResult& learned);
  void MakeOutputFormat();
  // Whether the first run of frames in the bytes from `start` towards `end` is of another
  // stream than the learnt one: a stream joined on ends the data.
  bool TailIsAnotherStream(uint64_t start, uint64_t end);

  // The joined stream holding index frame `frame`; there is one.
  const JoinedStream& StreamHolding(uint64_t frame) const;
  // `samples` of a joined stream counted at the first stream's rate, rounded down: what the
  // decoder makes of them.
  uint64_t AtStreamRate(const JoinedStream& stream, uint64_t samples) const;
  // The first sample of frame `frame` at the first stream's rate.
  uint64_t FirstSampleOf(uint64_t frame) const;
  // The frame a seek to `sample` (below the total) starts reading at: the frame holding it, in a
  // joined stream at another rate moved back to the last one whose start falls on a whole
  // sample of the first stream's rate, where resampling from it gives exactly the samples that
  // resampling the whole stream does.
  uint64_t FrameToReadFor(uint64_t sample) const;
  // The samples a decoder needs before a position to reach it settled, for frames of this form
  // (at their own rate).
  uint64_t PrerollOf(uint16_t version, uint16_t layer, uint32_t channels, uint32_t frameSamples,
                     uint32_t rate) const;

  // Everything Seek and ReadFrame need was learnt.
  bool IsReadable() const noexcept;
  // Reads at most `count` bytes from `position` (from the start of the data) into `into`, which
  // is sized to what came; false on a failed seek or read.
  bool ReadAt(uint64_t position, uint64_t count, AlignedMemoryBuffer& into);
  // Reads the block at `position` up to `end`: up to the next 16 KiB boundary of the file.
  bool ReadBlock(uint64_t position, uint64_t end, AlignedMemoryBuffer& into);
  // Reads the block after the read window into the read buffer; false at the end of the data or
  // when nothing came.
  bool NextBlock();
  // Empties the read buffer at `position` and resets the decoder there.
  void StartReadingAt(uint64_t position);
  AudioBufferPtr ReadIndexedFrame();
  AudioBufferPtr ReadScannedFrame();
  // A buffer of `bytes` in the output format, stamped with the current frame's first sample.
  AudioBufferPtr MakeFrameBuffer(uint64_t bytes);
  // Copies up to `count` unread bytes of the read buffer into `frame` at `at`; the bytes copied.
  uint64_t TakeFromReadBuffer(AudioBuffer& frame, uint64_t at, uint64_t count);
  // Fills bytes `from` to `to` of `frame` from the read buffer and the blocks after it; false
  // when the data ends or a read fails first.
  bool FillFrame(AudioBuffer& frame, uint64_t from, uint64_t to);

  IAbstractFileReader* _reader;
  uint64_t _dataOffset;
  uint64_t _givenLength;  // the data length given at creation
  uint64_t _dataLength;
  int32_t _mode = kMpeg1ParseIndexVarying;
  std::unique_ptr<MPEG::Decoder> _decoder;

  // The stream, from its first frame.
  uint16_t _version = 0;
  uint16_t _layer = 0;
  uint32_t _sampleRate = 0;
  uint32_t _frameSamples = 0;
  uint32_t _channels = 0;
  uint32_t _bitRate = 0;
  Mpeg1FrameSizeClass _class = Mpeg1FrameSizeClass::Unknown;
  uint32_t _frameBytes = 0;
  uint64_t _firstFrameOffset = 0;
  CodecParametersPtr _parameters;
  AudioCodecType _codecType = AudioCodecType::Undefined;
  AudioFormatPtr _outputFormat;
  uint64_t _frameCount = 0;
  uint64_t _totalSamples = 0;
  uint64_t _currentFrame = 0;

  // The frame sizes and bit rates the scans saw.
  uint32_t _smallestFrame = 0;
  uint32_t _largestFrame = 0;
  uint32_t _firstBitRate = 0;
  uint16_t _lastPadding = 0;
  bool _varyingBitRate = false;

  // Reading, positions from the first frame: the block in the read buffer starts at
  // _windowStart, the decoder was last reset at _decoderBase, and _used bytes of the block were
  // taken.
  uint64_t _windowStart = 0;
  uint64_t _decoderBase = 0;
  AlignedMemoryBuffer _readBuffer;
  uint64_t _used = 0;
  bool _broken = false;

  // Each frame's offset from the first frame, and the end of the last one.
  std::vector<uint64_t> _index;
  // The streams joined end to end, in order; empty when the data holds one stream.
  std::vector<JoinedStream> _joinedStreams;
};

}  // namespace media
