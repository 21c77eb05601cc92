#pragma once
// The control message of every JSON link: a JSON object with a small envelope ("msg", "msg_id",
// "req", "ack_msg_id", "att") and the members of its type, optionally followed on the wire by
// raw attachment bytes. Its packet form is the UTF-8 JSON text, one NUL byte and the
// attachment. Message types derive from JsonMsg (usually through TableMsg, table_msg.h); a
// factory (IJsonMsgFactory) makes an empty message of a type name, which CreateFromJson fills.
//
// A message is filled by one thread and afterwards handed around by shared pointer and only
// read; only the id counter is shared, and it is atomic.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/json/field_table.h"
#include "foundation/json/json_object_writer.h"
#include "foundation/json/json_value.h"
#include "net/packet.h"
#include "net/sock_addr.h"

namespace Network {

class JsonMsg;

// Makes the messages of the types a link adds to the common ones.
class IJsonMsgFactory {
 public:
  virtual ~IJsonMsgFactory() = default;
  // A new, empty message of the type named `type` (the "msg" text, compared exactly), or null for
  // a type this factory does not know.
  virtual std::unique_ptr<JsonMsg> Create(std::wstring_view type) const = 0;
};

class JsonMsg {
 public:
  // The largest attachment a received packet may announce unless the caller gives another limit.
  static constexpr size_t kDefaultMaxAttachment = 16 * 1024 * 1024;

  // Stores the type name and takes the next message id; the other members are 0 or empty.
  explicit JsonMsg(std::wstring type);
  virtual ~JsonMsg() = default;

  // Writes the members into `target`, which becomes an object. A derived type writes the
  // envelope first (its base's Serialize) and returns the base's error unchanged.
  virtual ErrInfo Serialize(JSON::Value& target) const;
  // Reads "msg_id" (required, unsigned 32-bit; the id is the sender's from then on),
  // "ack_msg_id" and "att" (absent or not an unsigned 32-bit number: 0); never "msg" or "req".
  // A derived type reads the envelope first. May throw JSON::Exception for a member that does not
  // read; CreateFromJson turns that into an error.
  virtual ErrInfo Deserialize(const JSON::Value& source);
  // Gives the members Serialize writes to an object writer, for a text written without the
  // message's whole tree (the log text): a type whose table has list fields gives them to be
  // written one element at a time, the rest goes into the writer's tree as Serialize writes it.
  // A type that overrides Serialize overrides this as well (TableMsg does both); one that does
  // not gives the members of its Serialize whole.
  virtual ErrInfo SerializeMembers(JSON::ObjectWriter& out) const;

  // The message made from a parsed JSON object: one of the common types when "msg" names one,
  // else what `factory` (may be null) makes of it; filled by Deserialize and given `sender` (may
  // be null). Null when `json` is not an object, has no text "msg", names no known type or does
  // not read. A failed reading goes to `failure` when given, for a caller that limits how often
  // a peer's unreadable messages are logged; else to the debug log.
  static std::unique_ptr<JsonMsg> CreateFromJson(const JSON::Value& json, const IJsonMsgFactory* factory,
                                                 const SockAddr* sender, ErrInfo* failure = nullptr);
  // The message of a whole packet (a datagram): the JSON text up to the first NUL, then the
  // attachment. The attachment always has the announced "att" length (zero-filled) and the
  // attachment count says how many of its bytes arrived. Null for fewer than 2 bytes, no NUL or a
  // leading one, a text that does not parse, no message, or an "att" above `maxAttachment`. A
  // failed reading or a refused "att" goes to `failure` when given, as with CreateFromJson.
  static std::unique_ptr<JsonMsg> FromPacket(const Packet& packet, const IJsonMsgFactory* factory,
                                             const SockAddr* sender, size_t maxAttachment = kDefaultMaxAttachment,
                                             ErrInfo* failure = nullptr);

  // Replaces the packet's content with the packet form; with `request` the text carries "req":1.
  // `maxSize` (0: none) is consulted only when the packet must grow: a larger form is refused
  // and the packet left as it was.
  ErrInfo ToPacket(Packet& packet, bool request, size_t maxSize) const;
  // Sets `text` to the JSON text; left untouched on failure.
  ErrInfo ToString(std::wstring& text) const;
  // The JSON text for log lines, every password value masked, cut after its first
  // kLogTextChars characters and then followed by " ... (N characters in all)": whatever a peer
  // sends, the line of one message stays a few KiB, and writing it holds neither the whole text
  // nor the tree of a list (SerializeMembers). "ERROR:" and the error's text when the message
  // cannot be written.
  std::wstring ToLogText() const;
  static constexpr size_t kLogTextChars = 4096;

  const std::wstring& GetType() const noexcept { return _type; }
  uint32_t GetMsgId() const noexcept { return _msgId; }
  void SetMsgId(uint32_t id) noexcept { _msgId = id; }
  // True when the id is the sender's, read from "msg_id" by Deserialize. A message made here,
  // or one of a type that also reads without "msg_id", holds the id it took from this process's
  // counter: a number the sender's own ids may carry for another message.
  bool HasReceivedMsgId() const noexcept { return _msgIdReceived; }
  const SockAddr& GetSender() const noexcept { return _sender; }
  void SetSender(const SockAddr& sender) noexcept { _sender = sender; }
  bool IsRequest() const noexcept { return _request; }
  void SetRequest(bool request) noexcept { _request = request; }
  // The id of the request this message answers; 0: none.
  uint32_t GetAckMsgId() const noexcept { return _ackMsgId; }
  void SetAckMsgId(uint32_t id) noexcept { _ackMsgId = id; }
  // The attachment bytes that travel after the text ("att"). Senders keep the count equal to the
  // attachment's length; SetAttachment does both.
  uint64_t GetAttachmentCount() const noexcept { return _attachmentCount; }
  void SetAttachmentCount(uint64_t count) noexcept { _attachmentCount = count; }
  const std::vector<uint8_t>& GetAttachment() const noexcept { return _attachment; }
  std::vector<uint8_t>& GetAttachment() noexcept { return _attachment; }
  void SetAttachment(std::vector<uint8_t> bytes);

  // Makes `next` the id the next message takes (0 is skipped as ever): for tests of the wrap.
  static void SetNextMsgIdForTest(uint32_t next) noexcept;

  static const JSON::FieldTable<JsonMsg>& Fields();

 protected:
  // A message type copies and moves as a whole (its envelope with it, id included), never
  // through a JsonMsg alone.
  JsonMsg(const JsonMsg&) = default;
  JsonMsg(JsonMsg&&) = default;
  JsonMsg& operator=(const JsonMsg&) = default;
  JsonMsg& operator=(JsonMsg&&) = default;

 private:
  std::wstring _type;
  uint32_t _msgId;
  bool _msgIdReceived = false;
  SockAddr _sender;
  bool _request = false;
  uint32_t _ackMsgId = 0;
  uint64_t _attachmentCount = 0;
  std::vector<uint8_t> _attachment;
};

using JsonMsgPtr = std::shared_ptr<JsonMsg>;

}  // namespace Network
