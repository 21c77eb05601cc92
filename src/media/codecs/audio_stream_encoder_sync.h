#pragma once
// Synchronous audio encoder: turns PCM frames held in an audio buffer into encoded frames, in
// the caller's thread, handing each encoded frame to OnEncodedFrame. The RTP media graph's
// compressed-audio sender makes one per stream with Create, sets it up with Init, and calls
// Encode once per captured frame. One thread at a time; no locks.
// The packet is taken as a shared pointer by value, so it stays alive for the whole call even when
// a frame callback drops the caller's handle.
//
// Order of use: Create, Init (false: the stream cannot be sent), set OnEncodedFrame, read
// GetFrameSamples to cut the input into frames, then Encode each frame into an output packet
// that holds at least the larger of 1.5 x GetMaxFrameBytes and the largest payload.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "media/audio_codec_type.h"

namespace media {

class AlignedMemoryBuffer;
class AudioBuffer;
class AudioFormat;

class IAudioStreamEncoderSync {
 public:
  // (encoded bytes, their count, the input sample frames they represent). The bytes live at the
  // start of the caller's output packet and are valid only during the call.
  using EncodedFrameCallback = std::function<void(const uint8_t* data, uint64_t bytes, int64_t samples)>;

  // A new, uninitialised encoder for Opus, compressed PCM, G.726 or MPEG (a placeholder that
  // encodes nothing); empty for every other codec type.
  static std::shared_ptr<IAudioStreamEncoderSync> Create(AudioCodecType type);

  virtual ~IAudioStreamEncoderSync() = default;

  // Releases the codec (as Close) and forgets the input sample type chosen by Prepare.
  virtual void Reset() = 0;
  // ResetState, then forgets the running position and drops the conversion buffer.
  virtual void Restart() = 0;
  // Releases the codec and its derived settings: uninitialised again.
  virtual void Close() = 0;
  // Sets the codec up for the encoded format (type, rate, channels, codec parameters). False
  // when the format or its parameters are refused; nothing is encoded then.
  virtual bool Init(const AudioFormat& format) = 0;
  // Clears the codec's signal state and keeps its configuration.
  virtual void ResetState() = 0;
  // The sample types read directly, ended by Undefined; others pass through a conversion copy.
  virtual const AudioCodecType* GetSupportedInputTypes() const = 0;
  // Whether `input` holds enough frames from `pos` and the output packet has, or now gets, the
  // room the codec needs; chooses how the input is read.
  virtual bool Prepare(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) = 0;
  // Samples per channel of one encoded frame; empty when the codec has no fixed frame.
  virtual std::optional<uint64_t> GetFrameSamples() const = 0;
  // The encoder's delay in samples.
  virtual std::optional<uint64_t> GetLookahead() const = 0;
  // Encodes the input from `pos` (the position itself is not changed); each encoded frame is
  // written at the packet's start and handed to OnEncodedFrame. The input frames encoded; 0
  // when nothing was. The compressed-PCM encoder zeroes gated-out samples in `input`.
  virtual uint64_t Encode(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) = 0;
  // 0 or the rate on success, -1 on failure, as each codec says.
  virtual int SetBitrate(uint32_t bitsPerSecond) = 0;
  // Bits per second; -1 when not available.
  virtual int GetBitrate() const = 0;
  // The largest byte count of one encoded frame; 0 before Init.
  virtual uint64_t GetMaxFrameBytes() const = 0;

  IAudioStreamEncoderSync* GetEncoderSync() noexcept { return this; }

  EncodedFrameCallback OnEncodedFrame;
};

using AudioStreamEncoderSyncPtr = std::shared_ptr<IAudioStreamEncoderSync>;

}  // namespace media
