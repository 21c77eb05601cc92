#include "support/message_input_check.h"

#include <cstdint>
#include <memory>
#include <vector>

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

  // Every message made from a text written and read again settles after one round: the second
  // generation's text equals the third's.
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
    (void)first->ToLogText();
    std::string failure;
    const auto second = Resend(*first, failure);
    if (!failure.empty()) return failure;
    if (second == nullptr) continue;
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
