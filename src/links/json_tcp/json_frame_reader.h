#pragma once
// Splits the byte stream of a JSON link into its two kinds of frame, decided by the first byte:
// JSON frames (UTF-8 text, one NUL, "att" attachment bytes), read by the message stream parser,
// and binary frames (FF, one ignored byte, payload length low and high, payload), whose payload
// is copied straight into a packet. A binary frame of length 0 is skipped. The packets of the
// frames that audio comes in are the reader's own pool's, which they go back to wherever they
// end, so that a link carrying RTP allocates none in its steady state; a larger frame gets a
// packet of its own. One per link, fed by the thread that receives the link's bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/json/json_value.h"
#include "links/json_msg/json_msg_stream_parser.h"
#include "net/packet.h"
#include "net/packet_pool.h"

namespace Network {

// The wire constants of a binary frame.
inline constexpr uint8_t kBinaryFrameMark = 0xFF;
inline constexpr size_t kBinaryFrameHeaderSize = 4;
inline constexpr size_t kMaxBinaryPayload = 0xFFFF;

// Fills the 4-byte header of a binary frame of `payloadSize` (at most kMaxBinaryPayload) bytes.
void WriteBinaryFrameHeader(uint8_t* header, size_t payloadSize) noexcept;

// What the reader hands on, in stream order.
class IJsonFrameSink {
 public:
  // A whole JSON frame: its parsed text (valid only during the call) and its attachment, which
  // the sink may move out.
  virtual void OnJsonFrame(const JSON::Value& value, std::vector<uint8_t>& attachment) = 0;
  // A text that did not parse or announced a negative "att"; reading goes on with the next frame.
  virtual void OnJsonError(ErrInfo error) = 0;
  // A whole binary frame's payload.
  virtual void OnBinaryFrame(PacketPtr packet) = 0;

 protected:
  ~IJsonFrameSink() = default;
};

class JsonFrameReader {
 public:
  JsonFrameReader(INetworkEncoder* encoder, JsonMsgStreamLimits limits);
  JsonFrameReader(const JsonFrameReader&) = delete;
  JsonFrameReader& operator=(const JsonFrameReader&) = delete;

  // Consumes the bytes, handing every finished frame to the sink. Fails when the peer went beyond
  // a size limit of the stream parser: the stream cannot be followed, every later call fails too,
  // and the link should be closed.
  ErrInfo Consume(const uint8_t* data, size_t size, IJsonFrameSink& sink);

 private:
  enum class State : uint8_t { FrameStart, Json, Payload, HeaderMark, LengthLow, LengthHigh };

  // Feeds JSON bytes to the stream parser; returns how many it took (0 only at a limit).
  size_t ConsumeJson(const uint8_t* data, size_t size, IJsonFrameSink& sink, ErrInfo& failure);

  State _state = State::FrameStart;
  uint8_t _lengthLow = 0;
  uint16_t _length = 0;
  PacketPtr _packet;
  std::shared_ptr<PacketPool> _payloads;
  JsonMsgStreamParser _parser;
};

}  // namespace Network
