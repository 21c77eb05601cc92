/*
 * Feeds the same bytes to a fresh JSON frame reader whole, then in pieces of 1 and of 7 bytes, and
 * demands the same journal each time. The journal is the sink the reader calls back: it keeps one
 * line per frame, and writes each JSON frame that makes a message to a packet and reads it back. A
 * broken property is kept as the journal's failure text, which the check returns before it
 * compares any lines.
 */
#include "support/link_stream_check.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/text/utf8.h"
#include "links/json_msg/json_msg.h"
#include "links/json_tcp/json_frame_reader.h"

namespace {

using Network::JsonMsg;

// Small limits, so that inputs can reach them.
Network::JsonMsgStreamLimits Limits() {
  Network::JsonMsgStreamLimits limits;
  limits.maxTextBytes = 1 << 12;
  limits.maxAttachmentBytes = 1 << 12;
  return limits;
}

// Every frame as one line, each message made of a JSON frame checked on the way.
class CheckingJournal final : public Network::IJsonFrameSink {
 public:
  void OnJsonFrame(const JSON::Value& value, std::vector<uint8_t>& attachment) override {
    std::unique_ptr<JsonMsg> message = JsonMsg::CreateFromJson(value, nullptr, nullptr);
    std::wstring line = L"json:" + value.ToString() + L"+" + std::to_wstring(attachment.size());
    // A JSON value that makes no message is not a failure; its line is kept, only without a type.
    if (message != nullptr) {
      message->SetAttachment(attachment);
      CheckResend(*message);
      line += L" " + message->GetType();
    }
    lines.push_back(std::move(line));
  }
  void OnJsonError(ErrInfo error) override {
    // Errors are a normal outcome of arbitrary bytes, so this one is marked handled and its text
    // becomes part of the comparison.
    error.MarkHandled();
    lines.push_back(L"error:" + error.GetErrorText());
  }
  void OnBinaryFrame(Network::PacketPtr packet) override {
    if (packet->GetSize() == 0 || packet->GetSize() > Network::kMaxBinaryPayload) failure = "binary frame of bad size";
    lines.push_back(L"bin:" + std::to_wstring(packet->GetSize()));
  }

  std::vector<std::wstring> lines;
  std::string failure;

 private:
  // A message written again reads back as the same type, id and attachment.
  void CheckResend(const JsonMsg& message) {
    Network::Packet packet;
    ErrInfo written = message.ToPacket(packet, false, 0);
    if (!written.IsOk()) {
      failure = "a received message cannot be written: " + WideToUtf8(written.GetText());
      return;
    }
    std::unique_ptr<JsonMsg> again = JsonMsg::FromPacket(packet, nullptr, nullptr);
    // The null test comes first because the comparisons after it dereference the message.
    if (again == nullptr || again->GetType() != message.GetType() || again->GetMsgId() != message.GetMsgId() ||
        again->GetAttachment() != message.GetAttachment()) {
      failure = "a received message does not read back as itself";
    }
  }
};

// The journal of the stream fed in pieces of `piece` bytes (0: whole); a failed read ends it.
CheckingJournal Read(std::string_view bytes, size_t piece) {
  Network::JsonFrameReader reader(nullptr, Limits());
  CheckingJournal journal;
  for (size_t at = 0; at < bytes.size();) {
    // With pieces of 7, a stream of 16 bytes is fed as 7, 7 and 2. With 0 the loop runs once, and
    // for empty input not at all, which leaves an empty journal.
    const size_t size = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - at);
    ErrInfo read = reader.Consume(reinterpret_cast<const uint8_t*>(bytes.data()) + at, size, journal);
    at += size;
    if (!read.IsOk()) {
      read.MarkHandled();
      // The line records where reading stopped, so whole and split reading must reach the limit
      // after the same frames.
      journal.lines.push_back(L"limit");
      // Once beyond a limit the stream stays refused.
      ErrInfo again = reader.Consume(reinterpret_cast<const uint8_t*>("{}"), 2, journal);
      if (again.IsOk()) journal.failure = "a stream beyond a limit was read on";
      again.MarkHandled();
      break;
    }
  }
  return journal;
}

}  // namespace

std::string CheckLinkStreamInput(std::string_view bytes) {
  const CheckingJournal whole = Read(bytes, 0);
  if (!whole.failure.empty()) return whole.failure;
  // Pieces of 1 cut the stream at every byte boundary, inside frame headers too; pieces of 7 mix
  // cut and uncut stretches.
  for (const size_t piece : {size_t{1}, size_t{7}}) {
    const CheckingJournal split = Read(bytes, piece);
    if (!split.failure.empty()) return split.failure;
    if (split.lines != whole.lines) return "reading in pieces of " + std::to_string(piece) + " differs from whole";
  }
  return {};
}
