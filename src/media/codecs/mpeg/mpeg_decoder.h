#pragma once
// MPEG-1, MPEG-2 and MPEG-2.5 audio of layers I to III into PCM. The decoder takes the
// compressed bytes in pieces of any size, finds and checks the frames itself and hands each
// whole frame to LAME's decoder, and delivers 16-bit, 32-bit integer, 32-bit float or 64-bit
// float samples (full scale 1.0), interleaved in the stream's channel count or always as stereo,
// keeping what a call cannot take for the next one. It also reads frames without producing
// audio, finds where a run of frames begins, and shows the last header it read and the stream's
// information tag. The bytes may have been written by anyone: a frame is handed on only when all
// of it is there, and nothing is sized from the stream. Decoding takes a header at the start and
// after bytes that are no frames only when a second header of its stream follows where its frame
// ends, or the data is said to end there, and decodes a stream that begins after another (files
// joined end to end) in its turn; an information frame anywhere is a header, never audio. One
// thread at a time; decoders may be made on several threads at once.

#include <cstdint>
#include <memory>

#include "media/codecs/mpeg/mpeg_vbr_tag.h"

namespace MPEG {

// Results of the decoder's operations.
enum DecodeStatus : int {
  kDecodeFailed = 0,       // out of memory, or a call the decoder cannot take
  kDecodeBrokenFrame = 1,  // a frame the library refused; the next call searches on
  kDecodeNeedMore = 2,     // the bytes given hold no further whole frame
  kDecodeOk = 3,           // a frame was decoded (or read); output may have been produced
  kDecodeInfoFrame = 4,    // an information frame was read (the stream's first, or one that begins
                           // a part joined on in the same layout); it holds no audio
  kDecodeNewFormat = 5,    // the stream's first header was read; its frame comes next
};

// The header of the frame the decoder read last, and where the stream's frames lie. Positions
// count the bytes fed since the last full reset.
struct FrameInfo {
  uint32_t SampleRate = 0;       // Hz
  int32_t SampleRateIndex = 0;   // 0 to 8: 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000
  int32_t Channels = 0;
  int32_t FrameLength = 0;       // bytes, header included
  uint32_t SamplesPerFrame = 0;  // per channel
  uint16_t Version = 0;          // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  uint16_t Layer = 0;
  uint16_t Mode = 0;             // as in the header
  uint16_t ModeExtension = 0;
  uint32_t Flags = 0;            // 1 copyright, 2 original, 4 CRC protected
  uint32_t BitRate = 0;          // kbit/s
  int32_t BitRateIndex = 0;
  int32_t PrivateBit = 0;
  uint16_t Emphasis = 0;
  uint16_t PaddingBytes = 0;     // 4 for a padded layer I frame, 1 for the other layers
  int64_t FirstFramePosition = 0;
  int64_t FramePosition = 0;
  // From the information frame, when the stream began with one; otherwise left as they were.
  int64_t TotalFrames = 0;
  int32_t EncoderDelay = 0;      // samples
  int32_t EncoderPadding = 0;    // samples
};

class Decoder {
 public:
  // A decoder whose frame information starts as `info` (zero when null). Null when memory runs
  // out.
  static std::unique_ptr<Decoder> Create(const FrameInfo* info = nullptr);

  virtual ~Decoder() = default;

  // Keeps `count` bytes for the next decode or parse: kDecodeOk (also for none), or
  // kDecodeFailed when they could not be kept.
  virtual int Feed(const uint8_t* bytes, int count) = 0;

  // Feeds the bytes (none: null or 0) and decodes what they complete into `out`, at most
  // `capacity` samples interleaved in the stream's channel count; `written` is the samples
  // delivered. The first decode call after creation or Reset fixes the sample type and the form
  // (Decode or DecodeStereo): a later call of another form gives kDecodeFailed and does nothing
  // until Reset. A call delivers whole frames of the channels (Decode of a stereo stream with
  // room for an odd number of samples leaves the last one empty); samples a call cannot take
  // come first in the next one. kDecodeOk when anything
  // was delivered or the capacity is used up; otherwise what stopped it (kDecodeNeedMore,
  // kDecodeBrokenFrame, kDecodeFailed). The integer forms also count clipped samples (none: the
  // library's 16-bit samples fit every type). One call reads the frames of one stream:
  // where another stream is joined on, a call that has delivered samples, or read frames that
  // gave none (GetSamplesNotDecoded), returns before it (kDecodeOk), so that the frame
  // information after a call describes what it read.
  virtual int Decode(const uint8_t* bytes, int count, double* out, int capacity, int& written) = 0;
  virtual int Decode(const uint8_t* bytes, int count, float* out, int capacity, int& written) = 0;
  virtual int Decode(const uint8_t* bytes, int count, int32_t* out, int capacity, int& written, int& clipped) = 0;
  virtual int Decode(const uint8_t* bytes, int count, int16_t* out, int capacity, int& written, int& clipped) = 0;
  // The same, always as interleaved stereo (a mono stream's samples in both channels);
  // `capacity` and `written` count stereo frames.
  virtual int DecodeStereo(const uint8_t* bytes, int count, double* out, int capacity, int& written) = 0;
  virtual int DecodeStereo(const uint8_t* bytes, int count, float* out, int capacity, int& written) = 0;
  virtual int DecodeStereo(const uint8_t* bytes, int count, int32_t* out, int capacity, int& written,
                           int& clipped) = 0;
  virtual int DecodeStereo(const uint8_t* bytes, int count, int16_t* out, int capacity, int& written,
                           int& clipped) = 0;

  // Feeds the bytes and reads the next frame without producing audio: one step, whose status
  // is that of a decode step (kDecodeNewFormat before the stream's first frame, kDecodeInfoFrame
  // for its information frame, kDecodeOk for a frame, kDecodeNeedMore). A header of another
  // stream where the last frame ended, with a header of its own stream after its frame, begins
  // a joined stream, read in its turn from its kDecodeNewFormat on.
  virtual int Parse(const uint8_t* bytes, int count) = 0;

  // Where in the bytes the first run of `framesWanted` frames (3 when below 2) begins, each
  // frame starting where the one before ends: kDecodeOk with its offset, kDecodeNeedMore when
  // the bytes hold none that can be told for sure. The bytes are not kept; the decoder is reset
  // (its format forgotten) on return.
  virtual int FindSync(const uint8_t* bytes, int count, int& offset, unsigned framesWanted) = 0;

  // Says that the bytes fed so far end the data. Decoding then also takes a whole frame that
  // no header can follow because the data ends where the frame does (a stream of one frame, or
  // a last frame after bytes that are no frames), which it otherwise holds back until the next
  // header shows it to be no stray sync word. Feeding bytes or Reset withdraws it.
  virtual void SetEndOfData() = 0;

  // For layer III: how many frames back the last frame's data begins in the bit reservoir; 0
  // for layers I and II.
  virtual unsigned GetReservoirFrames() const = 0;

  // Per channel, the samples of the audio frames that decode calls read and that gave none (a
  // layer III frame whose bit reservoir lies before the first byte fed, as after a seek), since
  // the last Reset: the time that passed without output.
  virtual uint64_t GetSamplesNotDecoded() const = 0;

  // Forgets the bytes kept and the decoded samples not yet delivered, and frees the output form.
  // With `keepFormat` the decoder stays on the stream of the current frame information (layer,
  // sample rate, channels), so decoding goes on at the next frame of that stream without a
  // first-header step; without it the frame information is cleared and any stream is taken.
  // kDecodeOk.
  virtual int Reset(bool keepFormat) = 0;

  virtual const FrameInfo& GetFrameInfo() const = 0;
  // The stream's information tag as read from its first frame; default values when none.
  virtual const VbrTag& GetVbrTag() const = 0;

 protected:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

}  // namespace MPEG
