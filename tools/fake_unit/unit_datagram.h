#pragma once
// The unit protocol's datagram, written from the wire format alone: one JSON object as UTF-8
// text, one NUL byte, then as many attachment bytes as its "att" declares. Messages whose
// attachment is longer than a part travel as a leader (the message with its "att" and no bytes)
// followed by "attach" parts ("leader_id", "seg_count", "seg_number"), each a datagram of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_unit {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxDatagram = 1472;
constexpr size_t kPartSize = 1300;

struct Datagram {
  nlohmann::json message;
  Bytes attachment;        // the bytes that arrived behind the NUL, at most "att" of them
  uint64_t declared = 0;   // "att", 0 when absent
};

// An unsigned member of a message, or `fallback` when it is absent or of another type.
uint64_t UnsignedOr(const nlohmann::json& message, const char* key, uint64_t fallback);

// The datagram of a message; "att" is set from the attachment when it is not empty.
Bytes EncodeDatagram(const nlohmann::json& message, const Bytes& attachment = {});
// A received datagram, or none (with the reason in `error`) when it has no NUL, its text is no
// JSON object, or it lacks a text "msg" or an unsigned "msg_id".
std::optional<Datagram> DecodeDatagram(const uint8_t* data, size_t size, std::string* error = nullptr);

// The datagrams of one message: itself when the attachment fits a part, else the leader and its
// parts. `nextId` gives each part its own msg_id.
std::vector<Bytes> SplitMessage(const nlohmann::json& message, const Bytes& attachment, uint32_t (*nextId)(void*),
                                void* context, size_t partSize = kPartSize);

// Puts split messages together: a message whose attachment arrived short waits for its parts, in
// order, from the same sender and naming its msg_id; anything else drops it. Attachments declared
// above `maxAttachment` are refused.
class Reassembler {
 public:
  explicit Reassembler(size_t maxAttachment = 64 * 1024) : _maxAttachment(maxAttachment) {}
  // The whole message once it is complete; none while parts are awaited or when it was dropped
  // (`note` then says why, when given).
  std::optional<Datagram> Take(Datagram datagram, const std::string& sender, std::string* note = nullptr);

 private:
  size_t _maxAttachment;
  std::optional<Datagram> _leader;
  std::string _leaderSender;
  uint32_t _nextPart = 0;
};

}  // namespace fake_unit
