/*
 * Cuts a byte string into records, reads each as a datagram from one of two senders, and returns a
 * text for the first property that fails. A message that reads is checked for its attachment's
 * bounds, its sender and its type, and a whole one of the compared types is also written and read
 * back. Everything but an ack then goes into one reassembly kept for the whole input, so earlier
 * records decide what a later one completes.
 */
#include "support/datagram_input_check.h"

#include <memory>
#include <vector>

#include "foundation/text/utf8.h"
#include "links/json_msg/common_msgs.h"
#include "net/packet.h"
#include "units/json_udp/json_udp_reassembly.h"
#include "units/messages/unit_msg_factory.h"

namespace {

using Network::JsonMsg;

// A message read from a datagram writes a packet that reads back as the same message, which
// writes the same packet again.
std::string CheckWrittenForm(const JsonMsg& message) {
  Network::Packet packet;
  ErrInfo written = message.ToPacket(packet, false, 0);
  if (!written.IsOk()) {
    written.MarkHandled();
    return "a received message cannot be written: " + WideToUtf8(written.GetText());
  }
  // Copied before the packet is read back, so the comparison does not depend on what reading does
  // to the packet.
  const std::string text(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
  std::unique_ptr<JsonMsg> again = JsonMsg::FromPacket(packet, &Network::UnitJsonMsgFactory(), nullptr);
  if (again == nullptr) return "a received message does not read back: " + text;
  Network::Packet packetAgain;
  ErrInfo rewritten = again->ToPacket(packetAgain, false, 0);
  // An error of the second write gets no text of its own; the comparison below decides the result.
  rewritten.MarkHandled();
  const std::string textAgain(reinterpret_cast<const char*>(packetAgain.GetData()), packetAgain.GetSize());
  // Two written forms are compared, not the received bytes, so a datagram laid out differently
  // from what ToPacket writes can still pass.
  if (textAgain != text || again->GetType() != message.GetType()) {
    return "a received message reads back as another: " + text + " / " + textAgain;
  }
  return {};
}

bool Known(const Network::JsonMsgFactoryTable& table, std::wstring_view type) {
  for (const auto& entry : table.Entries()) {
    if (entry.type == type) return true;
  }
  return false;
}

}  // namespace

std::string CheckUnitDatagramInput(std::string_view bytes) {
  static const Network::SockAddr senders[2] = {Network::SockAddr(L"127.0.1.2", 5000),
                                               Network::SockAddr(L"127.0.1.2", 5001)};
  // A small limit, so that inputs can reach it (a connection's is a setting).
  const uint32_t limit = 4096;
  Network::JsonUdpReassembly reassembly;
  size_t begin = 0;
  // With `<=` the record after the last separator is also taken, even an empty one. For three
  // bytes with the separator in the middle, begin goes 0, 2, 4 and the loop ends; an empty input
  // makes one pass and is skipped.
  while (begin <= bytes.size()) {
    size_t end = bytes.find(kDatagramSeparator, begin);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view record = bytes.substr(begin, end - begin);
    begin = end + 1;
    if (record.empty()) continue;
    // '0' (0x30) picks the first sender and '1' (0x31) the second.
    const Network::SockAddr& from = senders[static_cast<uint8_t>(record[0]) & 1];
    Network::Packet packet(record.size() - 1);
    packet.Append(record.data() + 1, record.size() - 1);
    std::shared_ptr<JsonMsg> message = JsonMsg::FromPacket(packet, &Network::UnitJsonMsgFactory(), &from, limit);
    // Bytes that do not read as a message are a valid outcome, not a failure.
    if (message == nullptr) continue;
    // The size is the declared total and the count is what has arrived: a size of 4097 fails, and
    // so does a count of 101 for a size of 100.
    if (message->GetAttachment().size() > limit || message->GetAttachmentCount() > message->GetAttachment().size()) {
      return "an attachment beyond its declared or allowed size";
    }
    if (!(message->GetSender() == from)) return "the sender was not kept";
    const bool common = Known(Network::CommonJsonMsgFactory(), message->GetType());
    const bool inCatalogue = Known(Network::UnitJsonMsgFactory(), message->GetType());
    if (!common && !inCatalogue) return "a message of a type no factory knows";
    // A leader waiting for its parts holds more bytes than have arrived: only whole messages have
    // a written form to compare.
    const bool arrived = message->GetAttachmentCount() == message->GetAttachment().size();
    const bool checked = inCatalogue || message->GetType() == Network::JsonMsgAtt::kType ||
                         message->GetType() == Network::JsonMsgAck::kType;
    if (arrived && checked) {
      if (std::string failure = CheckWrittenForm(*message); !failure.empty()) return failure;
    }
    if (message->GetType() == Network::JsonMsgAck::kType) continue;
    // A null message in the result means that this record completed nothing; the checks below
    // apply only to what is passed on.
    const Network::JsonUdpReassembly::Complete complete = reassembly.Take(message, from);
    if (complete.message != nullptr) {
      const JsonMsg& whole = *complete.message;
      if (whole.GetAttachmentCount() != whole.GetAttachment().size()) return "an incomplete message was passed on";
      if (dynamic_cast<const Network::JsonMsgAtt*>(&whole) != nullptr) return "a part was passed on";
      if (!(complete.from == from)) return "a message passed on from another sender";
    }
  }
  return {};
}
