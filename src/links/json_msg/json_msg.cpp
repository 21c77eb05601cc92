/*
 * Turns messages into JSON, packets and log text, and packets back into messages. A packet is the
 * JSON text in UTF-8, a zero byte, then the attachment's raw bytes. On arrival `FromPacket` cuts
 * the text off at the zero byte, `CreateFromJson` picks the type and lets the new object read its
 * own members, and the attachment is added last. `ToPacket` goes the opposite way through
 * `Serialize`. All messages of the process draw their ids from one atomic counter.
 */
#include "links/json_msg/json_msg.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <utility>

#include "foundation/json/field_kinds.h"
#include "foundation/json/field_table_result.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_prefix_writer.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_msg/log_masking.h"

namespace Network {
namespace {

std::atomic<uint32_t> g_nextMsgId{1};

// Ids run through 32 bits and then repeat: after 4294967295 the counter yields 0, the loop draws
// again, and the next message gets 1.
uint32_t TakeMsgId() noexcept {
  uint32_t id = g_nextMsgId.fetch_add(1);
  // 0 means "no message" in "ack_msg_id"; after the counter wraps it is skipped.
  while (id == 0) id = g_nextMsgId.fetch_add(1);
  return id;
}

// "req": only ever written, as the number 1.
struct RequestFlagCodec {
  void Write(JSON::Value& target, const bool& flag) const { target.SetInt64(flag ? 1 : 0); }
  bool Read(const JSON::Value&, bool&) const { return true; }
};

// "att": written as the 64-bit count, read as an unsigned 32-bit number.
struct AttachmentCountCodec {
  void Write(JSON::Value& target, const uint64_t& count) const { target.SetUInt64(count); }
  // Does not check the count, but 32 bits keep it below 4 GiB; `FromPacket` holds it against the
  // caller's limit before it allocates anything.
  bool Read(const JSON::Value& source, uint64_t& count) const {
    count = source.GetUInt32();
    return true;
  }
};

// Datagram texts may carry raw line breaks inside strings, which JSON forbids; they become the
// two-character escapes. Breaks between tokens are whitespace and stay as they are.
std::wstring EscapeLineBreaksInStrings(std::wstring text) {
  std::wstring out;
  out.reserve(text.size());
  bool inString = false;
  bool escaped = false;
  for (const wchar_t c : text) {
    // A raw break in the value of {"a":"x y"}, standing where the space is, becomes a backslash
    // and a letter, while a break after the comma between two members is copied unchanged.
    if (inString && (c == L'\n' || c == L'\r')) {
      out += c == L'\n' ? L"\\n" : L"\\r";
      escaped = false;
      continue;
    }
    out += c;
    // The character after a backslash is copied without being looked at. In "a\"b" the middle
    // quote therefore does not end the string, which would turn inside and outside around for the
    // rest of the text.
    if (escaped) {
      escaped = false;
    } else if (inString && c == L'\\') {
      escaped = true;
    } else if (c == L'"') {
      inString = !inString;
    }
  }
  return out;
}

}  // namespace

// Received messages draw an id here too, before `Deserialize` replaces it with the sender's, so
// the ids this process sends can have gaps.
JsonMsg::JsonMsg(std::wstring type) : _type(std::move(type)), _msgId(TakeMsgId()) {}

void JsonMsg::SetNextMsgIdForTest(uint32_t next) noexcept { g_nextMsgId.store(next); }

// The count must follow the bytes: "att" is written from the count, while `ToPacket` copies the
// bytes themselves.
void JsonMsg::SetAttachment(std::vector<uint8_t> bytes) {
  _attachment = std::move(bytes);
  _attachmentCount = _attachment.size();
}

// "msg" is not read back, because the factory has already fixed the type when the object was made.
// An id of 0 and an empty attachment are left out of the text.
const JSON::FieldTable<JsonMsg>& JsonMsg::Fields() {
  static const JSON::FieldTable<JsonMsg> table{
      JSON::WriteOnly(JSON::Field(L"msg", &JsonMsg::_type)),
      JSON::StrictField(L"msg_id", &JsonMsg::_msgId),
      JSON::WriteOnly(JSON::SparseField(L"req", &JsonMsg::_request, false, RequestFlagCodec{})),
      JSON::SparseField(L"ack_msg_id", &JsonMsg::_ackMsgId, uint32_t{0}),
      JSON::SparseField(L"att", &JsonMsg::_attachmentCount, uint64_t{0}, AttachmentCountCodec{}),
  };
  return table;
}

ErrInfo JsonMsg::Serialize(JSON::Value& target) const {
  return JSON::WriteFields(ERR_INFO("Network::JsonMsg::Serialize"), Fields(), *this, target);
}

// Streams the members without building a JSON value first; `ToLogText` uses this way. An exception
// becomes the error's text.
ErrInfo JsonMsg::SerializeMembers(JSON::ObjectWriter& out) const {
  ErrInfo result = ERR_INFO("Network::JsonMsg::Serialize");
  try {
    Fields().Stream(*this, out);
  } catch (const std::exception& e) {
    result.SetTextUtf8(e.what());
  }
  return result;
}

ErrInfo JsonMsg::Deserialize(const JSON::Value& source) {
  ErrInfo read = JSON::ReadFields(ERR_INFO("Network::JsonMsg::Deserialize"), Fields(), *this, source);
  // "msg_id" is a strict field, so a successful read means that the id is the sender's and no
  // longer the one drawn at construction.
  _msgIdReceived = read.IsOk();
  return read;
}

// Null has two meanings: no message of a known type, which leaves `failure` untouched, or a known
// type whose members could not be read, which fills it.
std::unique_ptr<JsonMsg> JsonMsg::CreateFromJson(const JSON::Value& json, const IJsonMsgFactory* factory,
                                                 const SockAddr* sender, ErrInfo* failure) {
  if (json.GetType() != JSON::ValueType::Object) return nullptr;
  const JSON::Value* type = json.FindMember(L"msg");
  if (type == nullptr || type->GetType() != JSON::ValueType::String) return nullptr;
  // The common types are tried first, so the owner's factory cannot take over one of their names.
  std::unique_ptr<JsonMsg> message = CommonJsonMsgFactory().Create(type->GetWStringView());
  if (message == nullptr && factory != nullptr) message = factory->Create(type->GetWStringView());
  if (message == nullptr) return nullptr;
  // A failed reading is handed to the caller, or dropped here unhandled, which writes it to the
  // debug log; so is a reader that throws, which leaves the message unreadable and the link as
  // it was.
  ErrInfo read = ERR_INFO("Network::JsonMsg::CreateFromJson");
  try {
    read = message->Deserialize(json);
  } catch (const std::exception& e) {
    read.SetTextUtf8(e.what());
  }
  if (!read.IsOk()) {
    if (failure != nullptr) *failure = std::move(read);
    return nullptr;
  }
  if (sender != nullptr) message->_sender = *sender;
  return message;
}

std::unique_ptr<JsonMsg> JsonMsg::FromPacket(const Packet& packet, const IJsonMsgFactory* factory,
                                             const SockAddr* sender, size_t maxAttachment, ErrInfo* failure) {
  const size_t size = packet.GetSize();
  // The shortest text is one character and its zero byte.
  if (size < 2) return nullptr;
  const auto* data = packet.GetData();
  const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  // Without a zero byte the end of the text is unknown, and a zero at the start means that there
  // is no text.
  if (nul == nullptr || nul == data) return nullptr;
  const auto textLength = static_cast<size_t>(nul - data);
  const std::wstring text =
      EscapeLineBreaksInStrings(Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), textLength)));
  JSON::Value json;
  if (!JSON::ParseText(text, json)) return nullptr;
  std::unique_ptr<JsonMsg> message = CreateFromJson(json, factory, sender, failure);
  if (message == nullptr) return nullptr;
  // At this point the count is still what "att" claimed, not what the packet holds.
  const uint64_t announced = message->_attachmentCount;
  if (announced == 0) return message;
  if (announced > maxAttachment) {
    ErrInfo refused = ERR_INFO("Network::JsonMsg::FromPacket");
    refused.SetText(FormatWString(L"Attachment of %llu bytes is above the limit of %llu bytes", 
                                  static_cast<unsigned long long>(announced),
                                  static_cast<unsigned long long>(maxAttachment)));
    if (failure != nullptr) *failure = std::move(refused);
    return nullptr;  // else the dropped error goes to the debug log
  }
  // The attachment has the announced length; the count says how many of its bytes arrived.
  message->_attachment.assign(announced, 0);
  // With 100 bytes in the packet and 59 of text, 100 - 59 - 1 = 40 bytes follow the zero byte. If
  // 50 were announced, 40 are copied, the last 10 stay zero and the count becomes 40. The
  // subtraction cannot wrap, as the zero byte lies inside the packet.
  const size_t arrived = std::min<size_t>(announced, size - textLength - 1);
  std::memcpy(message->_attachment.data(), nul + 1, arrived);
  message->_attachmentCount = arrived;
  return message;
}

ErrInfo JsonMsg::ToPacket(Packet& packet, bool request, size_t maxSize) const {
  ErrInfo result = ERR_INFO("Network::JsonMsg::ToPacket");
  try {
    JSON::Value json;
    ErrInfo serialized = Serialize(json);
    if (!serialized.IsOk()) return serialized;
    // Marks only this packet as a request; the message itself is const and stays as it was, so it
    // can also be sent unmarked.
    if (request) json[L"req"].SetInt64(1);
    std::wstring wide;
    json.Write(wide);
    const std::string text = WideToUtf8(wide);
    if (text.empty()) return result.SetText(L"Can not deserialize msg");
    const size_t needed = text.size() + 1 + _attachment.size();
    // `maxSize` limits growth only: a packet that already has the capacity is not measured against
    // it, and 0 sets no limit. A text of 60 bytes with an attachment of 40 needs 101.
    if (packet.GetCapacity() < needed) {
      if (maxSize != 0 && needed > maxSize) return result.SetText(L"Can not deserialize msg. Packet too small");
      packet.Reserve(needed);
    }
    packet.Resize(needed);
    // Fetched after the growth, since a pointer taken earlier could point to the old buffer.
    uint8_t* out = packet.GetData();
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    if (!_attachment.empty()) std::memcpy(out + text.size() + 1, _attachment.data(), _attachment.size());
  } catch (const std::exception& e) {
    result.SetTextUtf8(e.what());
  }
  return result;
}

// Gives the whole text with nothing masked, so `ToLogText` is the one for logs. On failure the
// caller's string keeps its old content.
ErrInfo JsonMsg::ToString(std::wstring& text) const {
  ErrInfo result = ERR_INFO("Network::JsonMsg::ToString");
  try {
    JSON::Value json;
    ErrInfo serialized = Serialize(json);
    if (!serialized.IsOk()) return serialized;
    std::wstring written;
    json.Write(written);
    text = std::move(written);
  } catch (const std::exception& e) {
    result.SetTextUtf8(e.what());
  }
  return result;
}

std::wstring JsonMsg::ToLogText() const {
  ErrInfo result = ERR_INFO("Network::JsonMsg::ToString");
  try {
    JSON::ObjectWriter members;
    result = SerializeMembers(members);
    if (result.IsOk()) {
      JSON::PrefixWriter out(kLogTextChars);
      // Has to come before `WriteTo`, because the masking happens while the members are written.
      out.MaskValues(&IsPasswordKey, kMaskedValue);
      members.WriteTo(out);
      const size_t length = out.Length();
      std::wstring text = out.TakeText();
      // The writer keeps the beginning of the text but counts all of it, so a length above the
      // kept size shows that the text was cut.
      if (length > text.size()) text += FormatWString(L" ... (%llu characters in all)", static_cast<unsigned long long>(length));
      return text;
    }
  } catch (const std::exception& e) {
    result.SetTextUtf8(e.what());
  }
  // The returned text already tells of the error; unhandled, it would also be written to the debug
  // log when dropped.
  result.MarkHandled();
  return FormatWString(L"ERROR:%ls", result.GetText().c_str());
}

}  // namespace Network
