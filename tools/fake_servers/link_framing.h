#pragma once
// The byte framing of a server control link, written from the wire format alone: JSON frames
// (UTF-8 text, one NUL, then the "att" attachment bytes) and binary frames (FF xx Llo Lhi and L
// payload bytes) on one TCP or TLS stream. The decoder takes the stream in chunks of any size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_servers {

using Bytes = std::vector<uint8_t>;

// One JSON frame: the text, then a NUL, then the attachment; "att" is set from the attachment
// when it is not empty (a message that already names "att" keeps its own value). A member
// written {"$json": TEXT} goes onto the wire as TEXT itself, so that a script can send what a
// JSON value cannot hold (1e999, 18446744073709551616, NaN).
Bytes EncodeJsonFrame(const nlohmann::json& message, const Bytes& attachment = {});
// A binary frame of 1 to 65535 payload bytes; the second header byte is `marker` (0 when sent).
Bytes EncodeBinaryFrame(const Bytes& payload, uint8_t marker = 0);

// One frame taken out of the stream.
struct DecodedFrame {
  enum class Kind { Json, Binary, BadJson };
  Kind kind = Kind::Json;
  std::string text;            // the JSON text without its NUL (Json, BadJson)
  nlohmann::json message;      // the parsed text (Json)
  Bytes attachment;            // "att" bytes (Json) or the payload (Binary)
  std::string error;           // why the text was refused (BadJson)
};

// Cuts a received byte stream into frames. A text that does not parse (or announces a negative
// "att") is reported as BadJson and reading goes on after its NUL, as the ingest's link does.
// A text longer than the limit is reported once it reaches the limit and the rest of it, up to
// its NUL, is skipped, so a peer cannot make the decoder grow without bound.
class LinkFrameDecoder {
 public:
  explicit LinkFrameDecoder(size_t maxTextBytes = 16u << 20) : _maxTextBytes(maxTextBytes) {}

  // Consumes all of the chunk; appends every frame it completes to `out`.
  void Feed(const uint8_t* data, size_t size, std::vector<DecodedFrame>& out);

  // True while a frame has started and is not complete (a half frame at a close).
  bool InsideFrame() const { return _state != State::FrameStart; }

 private:
  enum class State { FrameStart, Text, SkipText, Payload, BinaryMarker, BinaryLow, BinaryHigh };
  void FinishText(std::vector<DecodedFrame>& out);

  size_t _maxTextBytes;
  State _state = State::FrameStart;
  std::string _text;
  DecodedFrame _pending;       // a parsed text waiting for its attachment, or a binary frame
  size_t _remaining = 0;       // attachment or payload bytes still expected
  uint16_t _binaryLength = 0;
};

}  // namespace fake_servers
