/*
 * Turns JSON messages with binary attachments into datagrams and back. Outgoing messages pass
 * through SplitMessage, which encodes either one datagram or a leader and its parts. Incoming
 * bytes go through DecodeDatagram first, and Reassembler::Take relies on the members it has
 * checked. A Reassembler holds one pending leader at a time, so messages that interleave with its
 * parts are not put together.
 */
#include "unit_datagram.h"

#include <algorithm>
#include <cstring>

namespace fake_unit {
namespace {

std::optional<Datagram> Fail(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return std::nullopt;
}

}  // namespace

// Parsed JSON stores 0 and above as unsigned, so negative numbers, fractions and text give the
// fallback. A message built in code from a signed int counts as signed and gives the fallback too.
uint64_t UnsignedOr(const nlohmann::json& message, const char* key, uint64_t fallback) {
  const auto member = message.find(key);
  return member != message.end() && member->is_number_unsigned() ? member->get<uint64_t>() : fallback;
}

Bytes EncodeDatagram(const nlohmann::json& message, const Bytes& attachment) {
  nlohmann::json copy = message;
  // With an empty attachment, an "att" already in the message is left alone. SplitMessage needs
  // this for its leader, which declares bytes it does not carry.
  if (!attachment.empty()) copy["att"] = attachment.size();
  const std::string text = copy.dump();
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), attachment.begin(), attachment.end());
  return bytes;
}

std::optional<Datagram> DecodeDatagram(const uint8_t* data, size_t size, std::string* error) {
  const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  if (nul == nullptr) return Fail(error, "no NUL");
  Datagram datagram;
  // With exceptions turned off, bad text gives a discarded value, which the object test below then
  // refuses.
  datagram.message = nlohmann::json::parse(data, nul, nullptr, false);
  if (!datagram.message.is_object()) return Fail(error, "not a JSON object");
  const auto type = datagram.message.find("msg");
  const auto id = datagram.message.find("msg_id");
  if (type == datagram.message.end() || !type->is_string()) return Fail(error, "no \"msg\"");
  if (id == datagram.message.end() || !id->is_number_unsigned() || id->get<uint64_t>() > UINT32_MAX) {
    return Fail(error, "no \"msg_id\"");
  }
  datagram.declared = UnsignedOr(datagram.message, "att", 0);
  // Keeps the smaller of the declared and the arrived length. With 3 declared and 10 behind the
  // NUL, 3 are kept; with 3000 declared and none behind it, the attachment is empty and declared
  // stays 3000, which is how a leader is recognised later.
  const size_t behind = size - static_cast<size_t>(nul + 1 - data);
  const size_t take = datagram.declared < behind ? static_cast<size_t>(datagram.declared) : behind;
  datagram.attachment.assign(nul + 1, nul + 1 + take);
  return datagram;
}

std::vector<Bytes> SplitMessage(const nlohmann::json& message, const Bytes& attachment, uint32_t (*nextId)(void*),
                                void* context, size_t partSize) {
  if (attachment.size() <= partSize) return {EncodeDatagram(message, attachment)};
  nlohmann::json leader = message;
  leader["att"] = attachment.size();
  std::vector<Bytes> datagrams{EncodeDatagram(leader)};
  // Division rounded up: 3000 bytes in parts of 1300 give 4299 / 1300 = 3 parts, of 1300, 1300 and
  // 400 bytes. The part size must be above 0.
  const size_t parts = (attachment.size() + partSize - 1) / partSize;
  for (size_t i = 0; i < parts; ++i) {
    const size_t begin = i * partSize;
    const size_t end = std::min(attachment.size(), begin + partSize);
    // Each part names the leader's msg_id, so a message that needs splitting must already carry
    // one. Part numbers start at 0, as Take expects.
    nlohmann::json part{{"msg", "attach"},         {"msg_id", nextId(context)}, {"leader_id", message["msg_id"]},
                        {"seg_count", parts},      {"seg_number", i}};
    datagrams.push_back(EncodeDatagram(part, Bytes(attachment.begin() + static_cast<long>(begin),
                                                   attachment.begin() + static_cast<long>(end))));
  }
  return datagrams;
}

// Handles one datagram in two states. Without a pending leader, a complete message is returned at
// once and a short one becomes the leader; with one, only its next part is accepted. Dropping
// clears the leader, so the following message starts afresh.
std::optional<Datagram> Reassembler::Take(Datagram datagram, const std::string& sender, std::string* note) {
  const auto drop = [&](const char* why) -> std::optional<Datagram> {
    if (note != nullptr) *note = why;
    _leader.reset();
    return std::nullopt;
  };
  const bool isPart = datagram.message.at("msg") == "attach";
  if (!_leader) {
    if (isPart) return drop("a part without its leader");
    if (datagram.declared > _maxAttachment) return drop("declared attachment above the limit");
    if (datagram.attachment.size() == datagram.declared) return datagram;
    _leader = std::move(datagram);
    _leaderSender = sender;
    _nextPart = 0;
    return std::nullopt;
  }
  // The datagram that breaks the sequence is lost together with the leader, even if it is a
  // complete message itself. The fallbacks differ on purpose: a part without "leader_id" or
  // "seg_number" gets a value that cannot match. The length test keeps the total within what the
  // leader declared, and so within the limit.
  const nlohmann::json& part = datagram.message;
  if (!isPart || sender != _leaderSender ||
      UnsignedOr(part, "leader_id", UINT64_MAX) != UnsignedOr(_leader->message, "msg_id", 0) ||
      UnsignedOr(part, "seg_number", UINT64_MAX) != _nextPart || datagram.attachment.size() != datagram.declared ||
      _leader->attachment.size() + datagram.attachment.size() > _leader->declared) {
    return drop("a datagram that does not continue the pending leader");
  }
  _leader->attachment.insert(_leader->attachment.end(), datagram.attachment.begin(), datagram.attachment.end());
  ++_nextPart;
  // A missing "seg_count" reads as 0, which the counter has already passed, so the message is
  // dropped. For 3000 bytes in 3 parts, the third brings the counter to 3 and the length to 3000,
  // and the whole is returned.
  const uint64_t count = UnsignedOr(part, "seg_count", 0);
  if (_nextPart < count) return std::nullopt;
  if (_nextPart == count && _leader->attachment.size() == _leader->declared) {
    std::optional<Datagram> whole = std::move(_leader);
    // A moved-from optional still counts as holding a value, so without the reset the next message
    // would be taken for a part.
    _leader.reset();
    return whole;
  }
  return drop("parts that end before the leader is filled");
}

}  // namespace fake_unit
