/*
 * Builds the link's JSON and binary frames and cuts a received stream back into them. The encoders
 * are stateless; the decoder is a state machine whose state, partial text and pending frame
 * survive between Feed calls, so a frame may be split at any byte. Feed gathers a text up to its
 * NUL and hands it to FinishText, which either emits the frame or leaves it pending until its
 * attachment has arrived. Binary payloads share that last stage.
 */
#include "link_framing.h"

#include <algorithm>
#include <stdexcept>

namespace fake_servers {

namespace {

// Replaces every {"$json": TEXT} inside `value` by a marker string, keeping TEXT in `raws`.
void TakeRawMembers(nlohmann::json& value, std::vector<std::string>& raws) {
  // Only an object whose single member is a "$json" string counts; with other keys beside it, it
  // is sent as ordinary JSON. For {"x": {"$json": "1e999"}}, raws[0] becomes 1e999 and x becomes a
  // marker string numbered 0, which EncodeJsonFrame swaps for the bare text after dumping.
  if (value.is_object() && value.size() == 1 && value.contains("$json") && value["$json"].is_string()) {
    raws.push_back(value["$json"].get<std::string>());
    value = "\x01raw" + std::to_string(raws.size() - 1) + "\x01";
    return;
  }
  if (value.is_structured()) {
    for (auto& item : value) TakeRawMembers(item, raws);
  }
}

}  // namespace

Bytes EncodeJsonFrame(const nlohmann::json& message, const Bytes& attachment) {
  nlohmann::json copy = message;
  // A message that names its own "att" keeps it even if it disagrees with the attachment's size,
  // so a script can announce a wrong count.
  if (!attachment.empty() && copy.is_object() && !copy.contains("att")) {
    copy["att"] = attachment.size();
  }
  std::vector<std::string> raws;
  TakeRawMembers(copy, raws);
  std::string text = copy.dump();
  for (size_t i = 0; i < raws.size(); ++i) {
    // The marker is dumped like the whole message, so its quotes and escaped control characters
    // match the text and are replaced along with it.
    const std::string marker = nlohmann::json("\x01raw" + std::to_string(i) + "\x01").dump();
    text.replace(text.find(marker), marker.size(), raws[i]);
  }
  Bytes frame(text.begin(), text.end());
  frame.push_back(0);
  frame.insert(frame.end(), attachment.begin(), attachment.end());
  return frame;
}

Bytes EncodeBinaryFrame(const Bytes& payload, uint8_t marker) {
  if (payload.empty() || payload.size() > 65535) {
    throw std::invalid_argument("binary frame payload must hold 1 to 65535 bytes");
  }
  // The length goes low byte first: 300 payload bytes (0x012C) give the header FF, marker, 2C, 01.
  Bytes frame(4 + payload.size());
  frame[0] = 0xFF;
  frame[1] = marker;
  frame[2] = static_cast<uint8_t>(payload.size() & 0xFF);
  frame[3] = static_cast<uint8_t>(payload.size() >> 8);
  std::copy(payload.begin(), payload.end(), frame.begin() + 4);
  return frame;
}

namespace {

// "att" as the link reads it: a signed 32-bit integer, anything else counts as 0.
int64_t AttachmentCount(const nlohmann::json& message) {
  if (!message.is_object()) return 0;
  const auto it = message.find("att");
  if (it == message.end() || !it->is_number_integer()) return 0;
  // Unsigned values are capped before the cast, which could otherwise turn them negative:
  // 18446744073709551615 would become -1 and be refused as a negative "att", whereas capped it
  // fails the 32-bit range test and counts as 0.
  const int64_t value = it->is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX))
                                                 : it->get<int64_t>();
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return value;
}

}  // namespace

void LinkFrameDecoder::FinishText(std::vector<DecodedFrame>& out) {
  DecodedFrame frame;
  frame.text = std::move(_text);
  _text.clear();
  _state = State::FrameStart;
  frame.message = nlohmann::json::parse(frame.text, nullptr, /*allow_exceptions=*/false);
  if (frame.message.is_discarded()) {
    frame.kind = DecodedFrame::Kind::BadJson;
    frame.error = "text does not parse as JSON";
    frame.message = nullptr;
    out.push_back(std::move(frame));
    return;
  }
  const int64_t att = AttachmentCount(frame.message);
  if (att < 0) {
    frame.kind = DecodedFrame::Kind::BadJson;
    frame.error = "negative \"att\"";
    out.push_back(std::move(frame));
    return;
  }
  // Without an attachment the frame is emitted here, because the Payload state completes a frame
  // only when Feed has further bytes to process.
  if (att == 0) {
    out.push_back(std::move(frame));
    return;
  }
  _pending = std::move(frame);
  // The reservation stops at 1 MiB, so a large announced "att" does not claim its memory before
  // the bytes arrive.
  _pending.attachment.reserve(static_cast<size_t>(std::min<int64_t>(att, 1 << 20)));
  _remaining = static_cast<size_t>(att);
  _state = State::Payload;
}

void LinkFrameDecoder::Feed(const uint8_t* data, size_t size, std::vector<DecodedFrame>& out) {
  size_t i = 0;
  while (i < size) {
    switch (_state) {
      case State::FrameStart:
        if (data[i] == 0xFF) {
          _state = State::BinaryMarker;
          ++i;
        } else {
          // The index stays put, since this byte already belongs to the text. A lone NUL therefore
          // makes an empty text, reported as BadJson.
          _state = State::Text;
        }
        break;
      case State::Text: {
        const uint8_t* end = std::find(data + i, data + size, uint8_t{0});
        // The text is below the limit whenever more is taken, so the subtraction cannot wrap.
        const size_t take = std::min<size_t>(static_cast<size_t>(end - (data + i)), _maxTextBytes - _text.size());
        _text.append(reinterpret_cast<const char*>(data + i), take);
        i += take;
        // A text of exactly the limit is refused too, even when its NUL comes next; SkipText then
        // finds that NUL.
        if (_text.size() >= _maxTextBytes) {
          DecodedFrame frame;
          frame.kind = DecodedFrame::Kind::BadJson;
          frame.text = _text.substr(0, 64);
          frame.error = "text longer than " + std::to_string(_maxTextBytes) + " bytes";
          out.push_back(std::move(frame));
          _text.clear();
          _state = State::SkipText;
        } else if (i < size) {  // at the NUL
          ++i;
          FinishText(out);
        }
        break;
      }
      case State::SkipText: {
        const uint8_t* end = std::find(data + i, data + size, uint8_t{0});
        i = static_cast<size_t>(end - data);
        if (i < size) {
          ++i;
          _state = State::FrameStart;
        }
        break;
      }
      case State::Payload: {  // attachment bytes of a text, or a binary frame's payload
        // Payload bytes are counted, not scanned, so 00 and FF inside them have no special
        // meaning.
        const size_t take = std::min(_remaining, size - i);
        _pending.attachment.insert(_pending.attachment.end(), data + i, data + i + take);
        i += take;
        _remaining -= take;
        if (_remaining == 0) {
          out.push_back(std::move(_pending));
          _pending = DecodedFrame{};
          _state = State::FrameStart;
        }
        break;
      }
      case State::BinaryMarker:
        ++i;  // ignored on receipt
        _state = State::BinaryLow;
        break;
      case State::BinaryLow:
        _binaryLength = data[i++];
        _state = State::BinaryHigh;
        break;
      case State::BinaryHigh:
        // The low byte was kept by the previous state because the two may come in different
        // chunks: 2C then 01 gives 0x012C, 300.
        _binaryLength = static_cast<uint16_t>(_binaryLength | (data[i++] << 8));
        if (_binaryLength == 0) {
          _state = State::FrameStart;  // an empty binary frame carries nothing
        } else {
          _pending = DecodedFrame{};
          _pending.kind = DecodedFrame::Kind::Binary;
          _pending.attachment.reserve(_binaryLength);
          _remaining = _binaryLength;
          _state = State::Payload;
        }
        break;
    }
  }
}

}  // namespace fake_servers
