/*
 * Collects an attachment that arrives in pieces into the message that announced it. Take passes a
 * whole message straight through, holds a short one as leader and gives later parts to Append
 * until the announced number is in. The leader's attachment count doubles as the write position.
 */
#include "units/json_udp/json_udp_reassembly.h"

#include <cstring>
#include <memory>

#include "links/json_msg/common_msgs.h"

namespace Network {
namespace {

// All of the declared attachment arrived.
bool IsWhole(const JsonMsg& message) { return message.GetAttachmentCount() == message.GetAttachment().size(); }

}  // namespace

JsonUdpReassembly::Complete JsonUdpReassembly::Take(const JsonMsgPtr& message, const SockAddr& from) {
  if (_leader == nullptr) {
    if (dynamic_cast<const JsonMsgAtt*>(message.get()) != nullptr) return {};
    if (IsWhole(*message)) return {message, from};
    _leader = message;
    _leaderFrom = from;
    _nextPart = 0;
    return {};
  }
  const auto* part = dynamic_cast<const JsonMsgAtt*>(message.get());
  if (part == nullptr || !Append(*part, from)) {
    _leader.reset();
    return {};
  }
  // Append has already advanced _nextPart: with SegCount 3, parts 0 and 1 leave it at 1 and 2 and
  // return here, and part 2 brings it to 3.
  if (_nextPart < part->SegCount) return {};
  Complete complete;
  if (_nextPart == part->SegCount && IsWhole(*_leader)) complete = {std::move(_leader), _leaderFrom};
  _leader.reset();
  return complete;
}

bool JsonUdpReassembly::Append(const JsonMsgAtt& part, const SockAddr& from) {
  if (!(from == _leaderFrom) || part.LeaderId != _leader->GetMsgId() || part.SegNumber != _nextPart ||
      !IsWhole(part)) {
    return false;
  }
  std::vector<uint8_t>& bytes = _leader->GetAttachment();
  const uint64_t filled = _leader->GetAttachmentCount();
  const std::vector<uint8_t>& piece = part.GetAttachment();
  // Subtracting avoids an overflowing sum: 2500 bytes with 1000 filled take at most 1500 more.
  if (piece.size() > bytes.size() - filled) return false;
  if (!piece.empty()) std::memcpy(bytes.data() + filled, piece.data(), piece.size());
  _leader->SetAttachmentCount(filled + piece.size());
  ++_nextPart;
  return true;
}

}  // namespace Network
