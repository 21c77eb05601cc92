#include "support/message_input_check.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "links/json_msg/json_msg.h"
#include "links/json_msg/json_msg_stream_parser.h"
#include "net/packet.h"
#include "protocol/messages/msg_factories.h"

namespace {

// The parsed texts of the stream fed in pieces of `piece` bytes (0: whole), with each error.
std::vector<std::wstring> ParseStream(std::string_view bytes, size_t piece) {
  Network::JsonMsgStreamLimits limits;
  limits.maxTextBytes = 1 << 16;
  limits.maxAttachmentBytes = 1 << 16;
  Network::JsonMsgStreamParser parser(nullptr, limits);
  std::vector<std::wstring> out;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = piece == 0 ? bytes.size() : std::min(bytes.size(), at + piece);
    while (at < end) {
      ErrInfo error = ERR_INFO("CheckMessageInput");
      const JSON::Value* value = nullptr;
      std::vector<uint8_t> attachment;
      const size_t used = parser.ConsumeUtf8Stream(reinterpret_cast<const uint8_t*>(bytes.data()) + at, end - at,
                                                   error, value, attachment);
      if (!error.IsOk()) out.push_back(L"error: " + error.GetErrorText());
      error.MarkHandled();
      if (value != nullptr) out.push_back(value->ToString() + L" +" + std::to_wstring(attachment.size()));
      if (used == 0) return out;
      at += used;
    }
  }
  return out;
}

// Where the JSON form of a message read from a peer (`first`) and that of the message read back
// from it (`second`) differ beyond what the readers make one-way on purpose: an integer outside
// the range its member reads (a negative number written unsigned reads back as the default), a
// key that is written but never read ("SelfSpecialAbilities"), and the "msg_id" of a message that
// does not read its envelope. Empty when they agree; else the path of the first difference.
std::wstring FirstGenerationDifference(const JSON::Value& first, const JSON::Value& second, const std::wstring& path) {
  if (first.GetType() == JSON::ValueType::Integer && second.GetType() == JSON::ValueType::Integer) return {};
  if (first.GetType() != second.GetType() || first.GetLiteralKind() != second.GetLiteralKind()) return path;
  switch (first.GetType()) {
    case JSON::ValueType::Object: {
      std::wstring found;
      const auto compare = [&](const JSON::Value& from, const JSON::Value& to) {
        from.ForEachMember([&](const std::wstring& key, const JSON::Value& member) {
          if (!found.empty() || key == L"SelfSpecialAbilities" || key == L"msg_id") return;
          const JSON::Value* other = to.FindMember(key);
          found = other == nullptr ? path + L"/" + key : FirstGenerationDifference(member, *other, path + L"/" + key);
        });
      };
      compare(first, second);
      compare(second, first);
      return found;
    }
    case JSON::ValueType::Array:
      if (first.ArraySize() != second.ArraySize()) return path;
      for (size_t i = 0; i < first.ArraySize(); ++i) {
        std::wstring found = FirstGenerationDifference(first.At(i), second.At(i), path + L"/" + std::to_wstring(i));
        if (!found.empty()) return found;
      }
      return {};
    case JSON::ValueType::Double:
      return first.GetDouble() == second.GetDouble() ? std::wstring() : path;
    case JSON::ValueType::String:
      return first.GetWString() == second.GetWString() ? std::wstring() : path;
    default:
      return {};
  }
}

std::string FirstGenerationCheck(const Network::JsonMsg& first, const Network::JsonMsg& second) {
  JSON::Value firstJson;
  JSON::Value secondJson;
  if (!first.Serialize(firstJson).IsOk() || !second.Serialize(secondJson).IsOk()) return "cannot write a message";
  const std::wstring difference = FirstGenerationDifference(firstJson, secondJson, L"");
  if (difference.empty()) return {};
  return "a message read from a peer does not survive its own text at " + WideToUtf8(difference) + ": " +
         WideToUtf8(firstJson.ToString()) + " / " + WideToUtf8(secondJson.ToString());
}

// The message's packet form read back as a message, or null.
std::unique_ptr<Network::JsonMsg> Resend(const Network::JsonMsg& message, std::string& failure) {
  Network::Packet packet;
  const ErrInfo written = message.ToPacket(packet, false, 0);
  if (!written.IsOk()) {
    failure = "a received message cannot be written: " + WideToUtf8(written.GetText());
    return nullptr;
  }
  return Network::JsonMsg::FromPacket(packet, &Network::Quorvel::JsonMsgFactory(), nullptr);
}

}  // namespace

std::string CheckMessageInput(std::string_view bytes) {
  const std::vector<std::wstring> whole = ParseStream(bytes, 0);
  if (ParseStream(bytes, 1) != whole) return "byte-by-byte parsing differs from whole";
  if (ParseStream(bytes, 7) != whole) return "parsing in pieces of 7 differs from whole";

  // Every message made from a text written and read again keeps what it read (the first
  // generation against the second) and settles after one round: the second generation's text
  // equals the third's.
  Network::JsonMsgStreamParser parser(nullptr);
  size_t at = 0;
  while (at < bytes.size()) {
    ErrInfo error = ERR_INFO("CheckMessageInput");
    const JSON::Value* value = nullptr;
    std::vector<uint8_t> attachment;
    const size_t used = parser.ConsumeUtf8Stream(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                                 bytes.size() - at, error, value, attachment);
    error.MarkHandled();
    if (used == 0) break;
    at += used;
    if (value == nullptr) continue;
    const auto first = Network::JsonMsg::CreateFromJson(*value, &Network::Quorvel::JsonMsgFactory(), nullptr);
    if (first == nullptr) continue;
    first->SetAttachment(std::move(attachment));
    (void)first->ToLogText();
    std::string failure;
    const auto second = Resend(*first, failure);
    if (!failure.empty()) return failure;
    if (second == nullptr) continue;
    failure = FirstGenerationCheck(*first, *second);
    if (!failure.empty()) return failure;
    const auto third = Resend(*second, failure);
    if (!failure.empty()) return failure;
    if (third == nullptr) return "a message read back from its own text does not read again";
    std::wstring secondText;
    std::wstring thirdText;
    if (!second->ToString(secondText).IsOk() || !third->ToString(thirdText).IsOk()) return "cannot write a message";
    if (secondText != thirdText) return "round trip does not settle: " + WideToUtf8(secondText) + " / " + WideToUtf8(thirdText);
  }
  return {};
}
