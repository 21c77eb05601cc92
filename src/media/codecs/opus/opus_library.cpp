// The one unit that calls the Opus library.
#include "media/codecs/opus/opus_library.h"

#include <opus.h>
#include <opus_multistream.h>

#include <algorithm>
#include <climits>

namespace opus {
namespace {

// The switch has no default, so a compiler can warn when a new setting lacks a case.
int SettingRequest(EncoderSetting setting) noexcept {
  switch (setting) {
    case EncoderSetting::InbandFec: return OPUS_SET_INBAND_FEC_REQUEST;
    case EncoderSetting::PacketLossPercent: return OPUS_SET_PACKET_LOSS_PERC_REQUEST;
    case EncoderSetting::Signal: return OPUS_SET_SIGNAL_REQUEST;
    case EncoderSetting::Dtx: return OPUS_SET_DTX_REQUEST;
    case EncoderSetting::Complexity: return OPUS_SET_COMPLEXITY_REQUEST;
    case EncoderSetting::Bitrate: return OPUS_SET_BITRATE_REQUEST;
    case EncoderSetting::Vbr: return OPUS_SET_VBR_REQUEST;
    case EncoderSetting::VbrConstraint: return OPUS_SET_VBR_CONSTRAINT_REQUEST;
  }
  // Not a request number the library knows, so the control call made with it returns an error and
  // changes nothing.
  return OPUS_UNIMPLEMENTED;
}

// Kept apart from SettingRequest because these requests take a pointer to write through, while
// settings take a value.
int QueryRequest(EncoderQuery query) noexcept {
  switch (query) {
    case EncoderQuery::Lookahead: return OPUS_GET_LOOKAHEAD_REQUEST;
    case EncoderQuery::Bitrate: return OPUS_GET_BITRATE_REQUEST;
  }
  return OPUS_UNIMPLEMENTED;
}

// The library counts in int; larger requests are cut, which it then refuses or fills partly.
int ToInt(uint64_t value) noexcept { return static_cast<int>(std::min<uint64_t>(value, INT_MAX)); }

template <typename T>
T* CheckCreated(T* state, int error) {
  // The library's own code wins; a null state reported as OPUS_OK becomes an allocation failure.
  // Throwing inside a handle's constructor means its destructor does not run, and there is no
  // state to free.
  if (error != OPUS_OK || state == nullptr) throw ErrorException(error != OPUS_OK ? error : OPUS_ALLOC_FAIL);
  return state;
}

}  // namespace

// The text is a static string of the library, so nobody has to free it.
const char* ErrorException::what() const noexcept { return opus_strerror(_code); }

// The build stops if these constants ever differ from the library's. The encoder compares results
// with kOk and passes kAuto and kSignalVoice on as they are.
static_assert(kOk == OPUS_OK && kInvalidPacket == OPUS_INVALID_PACKET && kAuto == OPUS_AUTO &&
              kSignalVoice == OPUS_SIGNAL_VOICE);

int GetPacketFrameCount(const uint8_t* data, uint64_t size) noexcept {
  // The cap matters because a size above INT32_MAX would turn negative in the cast. A malformed
  // packet gives a negative code, which callers must test before multiplying.
  return opus_packet_get_nb_frames(data, static_cast<opus_int32>(std::min<uint64_t>(size, INT32_MAX)));
}

// Reads the first byte without knowing the size, so the packet must hold at least one. A 20 ms
// packet gives 960 at 48000 Hz and 160 at 8000 Hz.
int GetPacketSamplesPerFrame(const uint8_t* data, uint32_t sampleRate) noexcept {
  return opus_packet_get_samples_per_frame(data, static_cast<opus_int32>(sampleRate));
}

// Takes no size either, so the same one-byte minimum applies.
int GetPacketChannelCount(const uint8_t* data) noexcept { return opus_packet_get_nb_channels(data); }

}  // namespace opus

namespace media {

// Sets only _single; the other constructor sets only _multi. Every method picks the library
// function by testing _single, so a handle must hold exactly one of the two.
OpusEncoderHandle::OpusEncoderHandle(uint32_t sampleRate, uint32_t channels, int32_t application)
    : SampleRate(sampleRate), Channels(channels) {
  int error = OPUS_OK;
  _single = opus::CheckCreated(
      opus_encoder_create(static_cast<opus_int32>(sampleRate), static_cast<int>(channels), application, &error),
      error);
}

OpusEncoderHandle::OpusEncoderHandle(uint32_t sampleRate, uint32_t channels, uint32_t streams,
                                     uint32_t coupledStreams, const std::vector<uint8_t>& mapping,
                                     int32_t application)
    : SampleRate(sampleRate), Channels(channels) {
  // The library reads one mapping byte per channel through a bare pointer and cannot see the
  // vector's end. Six channels with four entries are refused here, before that read.
  if (mapping.size() < channels) throw opus::ErrorException(OPUS_BAD_ARG);
  int error = OPUS_OK;
  _multi = opus::CheckCreated(
      opus_multistream_encoder_create(static_cast<opus_int32>(sampleRate), static_cast<int>(channels),
                                      static_cast<int>(streams), static_cast<int>(coupledStreams), mapping.data(),
                                      application, &error),
      error);
}

// The handle owns its state, and each kind must go back through its own destroy function.
OpusEncoderHandle::~OpusEncoderHandle() {
  if (_single != nullptr) opus_encoder_destroy(_single);
  if (_multi != nullptr) opus_multistream_encoder_destroy(_multi);
}

int OpusEncoderHandle::Set(opus::EncoderSetting setting, int32_t value) noexcept {
  const int request = opus::SettingRequest(setting);
  // The control functions are variadic, so nothing converts the argument for them; it must already
  // have the exact type the library reads.
  const auto argument = static_cast<opus_int32>(value);
  return _single != nullptr ? opus_encoder_ctl(_single, request, argument)
                            : opus_multistream_encoder_ctl(_multi, request, argument);
}

int OpusEncoderHandle::Get(opus::EncoderQuery query, int32_t& value) noexcept {
  const int request = opus::QueryRequest(query);
  // Starts at 0, so a refused query stores 0 in `value`; only the returned status tells that apart
  // from a real 0.
  opus_int32 result = 0;
  const int status = _single != nullptr ? opus_encoder_ctl(_single, request, &result)
                                        : opus_multistream_encoder_ctl(_multi, request, &result);
  value = result;
  return status;
}

int OpusEncoderHandle::ResetState() noexcept {
  // This request takes no further argument.
  return _single != nullptr ? opus_encoder_ctl(_single, OPUS_RESET_STATE)
                            : opus_multistream_encoder_ctl(_multi, OPUS_RESET_STATE);
}

// `frameSamples` counts per channel, so `pcm` must hold frameSamples x Channels interleaved
// values: 480 for stereo means 960. The result is the packet's length in bytes or a negative
// library code.
int32_t OpusEncoderHandle::Encode(const int16_t* pcm, uint64_t frameSamples, uint8_t* out, uint32_t maxBytes) noexcept {
  // Capped so that the cast cannot produce a negative limit.
  const auto limit = static_cast<opus_int32>(std::min<uint32_t>(maxBytes, INT32_MAX));
  return _single != nullptr ? opus_encode(_single, pcm, opus::ToInt(frameSamples), out, limit)
                            : opus_multistream_encode(_multi, pcm, opus::ToInt(frameSamples), out, limit);
}

// Same contract as the 16-bit overload, with samples nominally between -1.0 and 1.0.
int32_t OpusEncoderHandle::Encode(const float* pcm, uint64_t frameSamples, uint8_t* out, uint32_t maxBytes) noexcept {
  const auto limit = static_cast<opus_int32>(std::min<uint32_t>(maxBytes, INT32_MAX));
  return _single != nullptr ? opus_encode_float(_single, pcm, opus::ToInt(frameSamples), out, limit)
                            : opus_multistream_encode_float(_multi, pcm, opus::ToInt(frameSamples), out, limit);
}

// Mirrors the encoder handle, but a decoder has no application to choose.
OpusDecoderHandle::OpusDecoderHandle(uint32_t sampleRate, uint32_t channels)
    : SampleRate(sampleRate), Channels(channels) {
  int error = OPUS_OK;
  _single = opus::CheckCreated(
      opus_decoder_create(static_cast<opus_int32>(sampleRate), static_cast<int>(channels), &error), error);
}

OpusDecoderHandle::OpusDecoderHandle(uint32_t sampleRate, uint32_t channels, uint32_t streams,
                                     uint32_t coupledStreams, const std::vector<uint8_t>& mapping)
    : SampleRate(sampleRate), Channels(channels) {
  // Same guard as in the multistream encoder: the library trusts the pointer to cover every
  // channel.
  if (mapping.size() < channels) throw opus::ErrorException(OPUS_BAD_ARG);
  int error = OPUS_OK;
  _multi = opus::CheckCreated(
      opus_multistream_decoder_create(static_cast<opus_int32>(sampleRate), static_cast<int>(channels),
                                      static_cast<int>(streams), static_cast<int>(coupledStreams), mapping.data(),
                                      &error),
      error);
}

OpusDecoderHandle::~OpusDecoderHandle() {
  if (_single != nullptr) opus_decoder_destroy(_single);
  if (_multi != nullptr) opus_multistream_decoder_destroy(_multi);
}

// Drops the history carried from earlier packets, so the next one decodes as at the start of a
// stream.
int OpusDecoderHandle::ResetState() noexcept {
  return _single != nullptr ? opus_decoder_ctl(_single, OPUS_RESET_STATE)
                            : opus_multistream_decoder_ctl(_multi, OPUS_RESET_STATE);
}

// `maxFrames` is the room in `pcm` per channel, and the result is the number of samples decoded
// per channel or a negative code. With null data the library conceals a loss, and `maxFrames` then
// sets how much audio it makes up.
int32_t OpusDecoderHandle::Decode(const uint8_t* data, uint64_t size, int16_t* pcm, uint64_t maxFrames) noexcept {
  const auto length = static_cast<opus_int32>(std::min<uint64_t>(size, INT32_MAX));
  // The final 0 asks for normal decoding, not for recovering the previous frame from in-band FEC
  // data.
  return _single != nullptr ? opus_decode(_single, data, length, pcm, opus::ToInt(maxFrames), 0)
                            : opus_multistream_decode(_multi, data, length, pcm, opus::ToInt(maxFrames), 0);
}

// Chosen by the type of `pcm`; the float output can go slightly beyond -1.0 to 1.0, where the
// 16-bit overload clips.
int32_t OpusDecoderHandle::Decode(const uint8_t* data, uint64_t size, float* pcm, uint64_t maxFrames) noexcept {
  const auto length = static_cast<opus_int32>(std::min<uint64_t>(size, INT32_MAX));
  return _single != nullptr ? opus_decode_float(_single, data, length, pcm, opus::ToInt(maxFrames), 0)
                            : opus_multistream_decode_float(_multi, data, length, pcm, opus::ToInt(maxFrames), 0);
}

}  // namespace media
