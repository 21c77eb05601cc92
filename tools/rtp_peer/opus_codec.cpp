/*
 * Wraps one libopus encoder and one decoder, each created for a stream's rate and channel count
 * and destroyed with its object. Both carry state from packet to packet, so each object should
 * serve a single stream, in order.
 */
#include "opus_codec.h"

#include <opus/opus.h>

#include <stdexcept>
#include <string>

namespace rtp_peer {

OpusFrameEncoder::OpusFrameEncoder(const StreamFormat& format)
    : _frameSamples(format.FrameSamples()), _maxBytes(std::min<uint32_t>(format.maxEncodedLength, 4000)) {
  int error = OPUS_OK;
  _encoder = opus_encoder_create(static_cast<opus_int32>(format.sampleRate), format.channels, OPUS_APPLICATION_AUDIO, &error);
  if (error != OPUS_OK) throw std::runtime_error(std::string("opus encoder: ") + opus_strerror(error));
  opus_encoder_ctl(_encoder, OPUS_SET_BITRATE(format.opusBitrate));
}

OpusFrameEncoder::~OpusFrameEncoder() { opus_encoder_destroy(_encoder); }

// `frames` must hold _frameSamples times the channel count floats. A frame length Opus does not
// support is reported by opus_encode_float as a negative result and thrown here.
Bytes OpusFrameEncoder::Encode(const float* frames) {
  Bytes out(_maxBytes);
  const opus_int32 size = opus_encode_float(_encoder, frames, static_cast<int>(_frameSamples), out.data(),
                                            static_cast<opus_int32>(out.size()));
  if (size < 0) throw std::runtime_error(std::string("opus encode: ") + opus_strerror(size));
  // The buffer starts at the size limit and shrinks to the bytes actually written.
  out.resize(static_cast<size_t>(size));
  return out;
}

OpusFrameDecoder::OpusFrameDecoder(const StreamFormat& format) : _channels(format.channels) {
  int error = OPUS_OK;
  _decoder = opus_decoder_create(static_cast<opus_int32>(format.sampleRate), format.channels, &error);
  if (error != OPUS_OK) throw std::runtime_error(std::string("opus decoder: ") + opus_strerror(error));
}

OpusFrameDecoder::~OpusFrameDecoder() { opus_decoder_destroy(_decoder); }

// A packet libopus rejects gives no value instead of an exception, so one damaged packet need not
// end the stream.
std::optional<std::vector<float>> OpusFrameDecoder::Decode(const uint8_t* data, size_t size) {
  std::vector<float> frames(size_t{5760} * _channels);  // 120 ms at 48 kHz, Opus's longest frame
  const int got = opus_decode_float(_decoder, data, static_cast<opus_int32>(size), frames.data(), 5760, 0);
  if (got < 0) return std::nullopt;
  // libopus returns samples per channel: 960 for 20 ms at 48 kHz, which is 1920 floats in stereo.
  frames.resize(static_cast<size_t>(got) * _channels);
  return frames;
}

}  // namespace rtp_peer
