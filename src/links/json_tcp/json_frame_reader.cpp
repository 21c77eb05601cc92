#include "links/json_tcp/json_frame_reader.h"

#include <algorithm>
#include <utility>

namespace Network {
namespace {

// The largest frame whose packet comes from the pool: any RTP packet of audio, up to 20 ms of
// 32-bit stereo at 48 kHz. The pool makes packets only as frames are held at the same time.
constexpr size_t kPooledPayloadSize = 8192;
// As many as a receiver holds while its stream plays.
constexpr size_t kPooledPayloadsKept = 16;

}  // namespace

void WriteBinaryFrameHeader(uint8_t* header, size_t payloadSize) noexcept {
  header[0] = kBinaryFrameMark;
  header[1] = 0;
  header[2] = static_cast<uint8_t>(payloadSize & 0xFF);
  header[3] = static_cast<uint8_t>((payloadSize >> 8) & 0xFF);
}

JsonFrameReader::JsonFrameReader(INetworkEncoder* encoder, JsonMsgStreamLimits limits)
    : _payloads(PacketPool::Create(kPooledPayloadSize, kPooledPayloadsKept)), _parser(encoder, limits) {}

ErrInfo JsonFrameReader::Consume(const uint8_t* data, size_t size, IJsonFrameSink& sink) {
  ErrInfo failure = ERR_INFO("Network::JsonFrameReader::Consume");
  if (_parser.LimitExceeded()) {
    return failure.SetText(L"The stream went beyond a size limit earlier and cannot be followed");
  }
  size_t at = 0;
  while (at < size) {
    switch (_state) {
      case State::FrameStart:
        if (data[at] == kBinaryFrameMark) {
          ++at;
          _state = State::HeaderMark;
        } else {
          _state = State::Json;
        }
        break;
      case State::Json: {
        const size_t used = ConsumeJson(data + at, size - at, sink, failure);
        if (!failure.IsOk()) return failure;
        at += used;
        break;
      }
      case State::Payload: {
        const size_t taken = std::min(size - at, _length - _packet->GetSize());
        _packet->Append(data + at, taken);
        at += taken;
        if (_packet->GetSize() == _length) {
          _state = State::FrameStart;
          sink.OnBinaryFrame(std::move(_packet));
        }
        break;
      }
      case State::HeaderMark:
        ++at;  // carries nothing for a receiver
        _state = State::LengthLow;
        break;
      case State::LengthLow:
        _lengthLow = data[at++];
        _state = State::LengthHigh;
        break;
      case State::LengthHigh:
        _length = static_cast<uint16_t>(data[at++] << 8 | _lengthLow);
        if (_length == 0) {
          _state = State::FrameStart;
        } else {
          _packet = _length <= kPooledPayloadSize ? _payloads->Get() : Packet::Create(_length);
          _state = State::Payload;
        }
        break;
    }
  }
  return failure;
}

size_t JsonFrameReader::ConsumeJson(const uint8_t* data, size_t size, IJsonFrameSink& sink, ErrInfo& failure) {
  ErrInfo error = ERR_INFO("Network::JsonFrameReader::ConsumeJson");
  const JSON::Value* value = nullptr;
  std::vector<uint8_t> attachment;
  const size_t used = _parser.ConsumeUtf8Stream(data, size, error, value, attachment);
  if (_parser.LimitExceeded()) {
    failure = std::move(error);
    return used;
  }
  // A finished message, a refused text and an empty one all end the frame: the next byte may
  // begin a binary frame.
  if (value != nullptr || _parser.AtFrameStart()) _state = State::FrameStart;
  if (!error.IsOk()) sink.OnJsonError(std::move(error));
  if (value != nullptr) sink.OnJsonFrame(*value, attachment);
  return used;
}

}  // namespace Network
