#pragma once
// Cuts a link's received byte stream (binary frames already taken out) into whole messages:
// NUL-terminated UTF-8 JSON texts, each followed by the attachment bytes its "att" announces.
// One per link, used only by the thread that delivers the link's bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/json/json_value.h"
#include "links/json_msg/json_stream_parser.h"
#include "links/json_msg/network_encoder.h"

namespace Network {

// What a peer may announce before the link is given up on, and what one text may cost.
struct JsonMsgStreamLimits {
  size_t maxTextBytes = 16 * 1024 * 1024;        // a JSON text without its NUL
  size_t maxAttachmentBytes = 16 * 1024 * 1024;  // the "att" of one message
  // The memory one text's JSON tree may take; a text beyond it is dropped as unreadable and the
  // link goes on. A tree takes 10 to 30 times its text's bytes (a node of 64 bytes a value, four
  // bytes a character), so this is a text of about a MiB, where the largest message a server
  // sends (a catalogue list of a large site, the set-up of every channel) is some tens of KiB.
  // With the text itself, one frame then costs well under 64 MiB whatever it holds.
  size_t maxTreeBytes = 16 * 1024 * 1024;
};

class JsonMsgStreamParser {
 public:
  explicit JsonMsgStreamParser(INetworkEncoder* encoder, JsonMsgStreamLimits limits = {});
  JsonMsgStreamParser(const JsonMsgStreamParser&) = delete;
  JsonMsgStreamParser& operator=(const JsonMsgStreamParser&) = delete;

  // Consumes bytes until a message is whole and returns the count consumed. A whole message
  // stops the call right after its last byte: `value` points to its parsed text (valid until
  // the next call) and its attachment, when it has one, replaces `attachment`'s content.
  // Otherwise every byte is consumed and `value` is left as it was; the caller sets it to null
  // before the call and calls again with the rest. A text that does not parse ("Parse error")
  // or announces a negative "att" ("Attachment size is less than 0") is dropped with its error
  // and reading goes on with a new text. A text longer than the limit or an "att" above it sets
  // the error and LimitExceeded: the stream cannot be followed further and the link should close.
  size_t ConsumeUtf8Stream(const uint8_t* data, size_t count, ErrInfo& error, const JSON::Value*& value,
                           std::vector<uint8_t>& attachment);

  // A peer went beyond a limit; every later call consumes nothing.
  bool LimitExceeded() const noexcept { return _limitExceeded; }
  // No text or attachment has been started: the next byte begins a new frame (a reader that
  // multiplexes other frames on the stream may look at it).
  bool AtFrameStart() const noexcept { return _state == State::Text && _text.empty(); }

 private:
  enum class State : uint8_t { Text, Attachment };

  // Drops the current text and attachment and returns to reading a text.
  void Restart();
  void Refuse(ErrInfo& error, std::wstring text);
  // Grows the text's storage to hold `needed` bytes, never beyond the limit and its NUL.
  void ReserveText(size_t needed);

  State _state = State::Text;
  std::unique_ptr<JSON::IStreamParser> _parser;
  std::string _text;
  std::vector<uint8_t> _attachment;
  int64_t _attachmentCount = 0;
  const JSON::Value* _finished = nullptr;
  JsonMsgStreamLimits _limits;
  bool _limitExceeded = false;
};

}  // namespace Network
