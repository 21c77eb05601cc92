#pragma once
// Our handles on the Opus library: the single- and multistream encoder and decoder states, their
// settings, and the packet inspection calls. The library's own header stays inside
// opus_library.cpp; only its opaque state types are named here.

#include <cstdint>
#include <exception>
#include <vector>

struct OpusEncoder;
struct OpusMSEncoder;
struct OpusDecoder;
struct OpusMSDecoder;

namespace opus {

// A failed creation of an encoder or decoder, with the library's error code and its text. Thrown
// only by the handle constructors and caught by the codecs' Init.
class ErrorException : public virtual std::exception {
 public:
  explicit ErrorException(int code) noexcept : _code(code) {}
  int GetCode() const noexcept { return _code; }
  const char* what() const noexcept override;

 private:
  int _code;
};

inline constexpr int kOk = 0;
inline constexpr int kInvalidPacket = -4;
inline constexpr int32_t kAuto = -1000;
inline constexpr int32_t kSignalVoice = 3001;

enum class EncoderSetting {
  InbandFec,
  PacketLossPercent,
  Signal,
  Dtx,
  Complexity,
  Bitrate,
  Vbr,
  VbrConstraint,
};

enum class EncoderQuery {
  Lookahead,
  Bitrate,
};

// Packet inspection; `size` bytes at `data` (at least one). Negative library codes on refusal.
int GetPacketFrameCount(const uint8_t* data, uint64_t size) noexcept;
int GetPacketSamplesPerFrame(const uint8_t* data, uint32_t sampleRate) noexcept;
int GetPacketChannelCount(const uint8_t* data) noexcept;

}  // namespace opus

namespace media {

// One Opus encoder: the single-stream one for one or two channels, the multistream one for more.
class OpusEncoderHandle {
 public:
  // Throw opus::ErrorException when the library refuses the set-up.
  OpusEncoderHandle(uint32_t sampleRate, uint32_t channels, int32_t application);
  OpusEncoderHandle(uint32_t sampleRate, uint32_t channels, uint32_t streams, uint32_t coupledStreams,
                    const std::vector<uint8_t>& mapping, int32_t application);
  ~OpusEncoderHandle();
  OpusEncoderHandle(const OpusEncoderHandle&) = delete;
  OpusEncoderHandle& operator=(const OpusEncoderHandle&) = delete;

  // The library's result (kOk on success).
  int Set(opus::EncoderSetting setting, int32_t value) noexcept;
  int Get(opus::EncoderQuery query, int32_t& value) noexcept;
  int ResetState() noexcept;
  // One frame of `frameSamples` interleaved samples per channel into at most `maxBytes` bytes;
  // the bytes written, or a negative library code.
  int32_t Encode(const int16_t* pcm, uint64_t frameSamples, uint8_t* out, uint32_t maxBytes) noexcept;
  int32_t Encode(const float* pcm, uint64_t frameSamples, uint8_t* out, uint32_t maxBytes) noexcept;

  const uint32_t SampleRate;
  const uint32_t Channels;
  uint32_t MaxFrameBytes = 1472;

 private:
  OpusEncoder* _single = nullptr;
  OpusMSEncoder* _multi = nullptr;
};

// One Opus decoder, single-stream or multistream as the encoder.
class OpusDecoderHandle {
 public:
  // Throw opus::ErrorException when the library refuses the set-up.
  OpusDecoderHandle(uint32_t sampleRate, uint32_t channels);
  OpusDecoderHandle(uint32_t sampleRate, uint32_t channels, uint32_t streams, uint32_t coupledStreams,
                    const std::vector<uint8_t>& mapping);
  ~OpusDecoderHandle();
  OpusDecoderHandle(const OpusDecoderHandle&) = delete;
  OpusDecoderHandle& operator=(const OpusDecoderHandle&) = delete;

  bool IsMultistream() const noexcept { return _multi != nullptr; }
  int ResetState() noexcept;
  // Decodes `size` bytes (null and 0: conceal a lost packet) into at most `maxFrames` interleaved
  // frames; the frames written, or a negative library code.
  int32_t Decode(const uint8_t* data, uint64_t size, int16_t* pcm, uint64_t maxFrames) noexcept;
  int32_t Decode(const uint8_t* data, uint64_t size, float* pcm, uint64_t maxFrames) noexcept;

  const uint32_t SampleRate;
  const uint32_t Channels;
  uint64_t FrameSamples = 0;

 private:
  OpusDecoder* _single = nullptr;
  OpusMSDecoder* _multi = nullptr;
};

}  // namespace media
