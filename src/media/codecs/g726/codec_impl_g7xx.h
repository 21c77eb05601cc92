#pragma once
// Drives one G.726 ADPCM coder state (the dependency's codec): set-up from the stream's
// parameters, byte and sample arithmetic of its code words, and encoding or decoding of runs of
// 16-bit linear samples. The G.726 encoder and decoder each own one. One thread at a time.

#include <cstddef>
#include <cstdint>

struct g726_state_s;

namespace media {
struct G726AudioCodecParametersData;
}

namespace g726 {

class CodecImplG7XX {
 public:
  CodecImplG7XX() = default;
  CodecImplG7XX(const CodecImplG7XX&) = delete;
  CodecImplG7XX& operator=(const CodecImplG7XX&) = delete;
  virtual ~CodecImplG7XX();

  // Releases the coder state; none is left.
  virtual void ReleaseCore() noexcept;
  // A new coder state for the parameters' bit rate, coding and packing, replacing the old one.
  // False, with the old state kept, for a code without a bit rate, a frame that is not a whole
  // number of bytes, or a coding or packing the coder does not know.
  virtual bool Setup(const media::G726AudioCodecParametersData& parameters);
  // Bytes of `samples` code words; 0 when they do not fill whole bytes, or without a state.
  virtual uint64_t BytesForSamples(uint64_t samples) const noexcept;
  // BytesForSamples of the frame samples.
  virtual uint64_t FrameBytes() const noexcept { return BytesForSamples(_frameSamples); }
  // Bits per second; -1 without a state.
  virtual int32_t GetBitrate() const noexcept;
  // Sets the existing state up again with a new bit rate and the same coding and packing. The
  // rate, or -1 when the coder refuses it; then no state is left.
  virtual int32_t SetBitrate(uint32_t bitsPerSecond);
  // Code words in `bytes` bytes; 0 when the bytes are not whole code words, or without a state.
  virtual uint64_t SamplesForBytes(uint64_t bytes) const noexcept;

  // Encodes `count` samples into `codes`, which must hold BytesForSamples(count) bytes; the bytes
  // written, 0 without a state or for a count that is not whole bytes.
  size_t Encode(uint8_t* codes, const int16_t* samples, uint64_t count) noexcept;
  // Decodes `bytes` code bytes (whole code words) into `samples`, which must hold
  // SamplesForBytes(bytes) samples; the samples written, 0 on refusal.
  size_t Decode(int16_t* samples, const uint8_t* codes, uint64_t bytes) noexcept;

  bool HasState() const noexcept { return _state != nullptr; }
  uint32_t GetFrameSamples() const noexcept { return _frameSamples; }

 private:
  g726_state_s* _state = nullptr;
  uint32_t _frameSamples = 0;
  uint32_t _bitRate = 0;
  uint32_t _bitsPerWord = 0;
  int _coding = 0;   // the coder's own numbering
  int _packing = 0;
};

}  // namespace g726
