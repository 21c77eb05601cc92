/*
 * Passes whole packets straight to the output callback and gathers those with the extension flag,
 * one frame at a time, across calls. The fragment with the last index ends the frame; a running
 * sum of one-based indices then tells whether the earlier ones came. A broken frame still goes out
 * as a header, so the decoder learns of the loss.
 */
#include "rtpgraph/render/rtp_fragmented_packet_renderer.h"

#include <utility>

#include "net/rtp/rtp_header.h"
#include "rtpgraph/format/encoded_frame_fragments.h"

namespace Network {

namespace {

constexpr const char* kFragmentedProcess = "Network::RtpFragmentedPacketRenderer::Process";

}  // namespace

RtpFragmentedPacketRenderer::RtpFragmentedPacketRenderer(const RtpIoInfo& stream)
    : RtpPacketRendererBase(stream, "Network::RtpFragmentedPacketRenderer::Init"),
      _capacity(static_cast<size_t>(stream.GetMaxPayloadLength()) + kRtpHeaderSize) {}

void RtpFragmentedPacketRenderer::Reset() {
  _reassembly.reset();
  _lastTimestamp = 0;
  _fragmentSum = 0;
  _interrupted = false;
}

ErrInfo RtpFragmentedPacketRenderer::Process(PacketPtr packet) {
  if (!packet) {
    // The lost packet may have been a fragment of the frame in progress.
    if (_reassembly) _interrupted = true;
    // The flag and the index sum outlive the dropped buffer: if more fragments of the same
    // timestamp start a new one, their last still yields a bare header.
    _reassembly.reset();
    return ERR_INFO(kFragmentedProcess);
  }
  if (!_output) return NotInitialized(kFragmentedProcess);
  if (packet->GetSize() < kRtpHeaderSize) return ERR_INFO(kFragmentedProcess);
  PacketPtr frame = GetExtension(packet->GetData()) ? Reassemble(std::move(packet)) : std::move(packet);
  if (frame) (void)_output(std::move(frame));
  return ERR_INFO(kFragmentedProcess);
}

PacketPtr RtpFragmentedPacketRenderer::Reassemble(PacketPtr fragmentPacket) {
  const std::optional<RtpFragment> fragment = ReadRtpFragment(fragmentPacket->GetData(), fragmentPacket->GetSize());
  if (!fragment) return nullptr;
  const uint32_t timestamp = GetTimestamp(fragmentPacket->GetData());
  // A larger timestamp starts a new frame: an unfinished older one is discarded without output,
  // and its index sum must not count towards this one.
  if (timestamp > _lastTimestamp) Reset();
  if (!_reassembly) {
    _reassembly = Packet::Create(_capacity);
    _reassembly->Append(fragmentPacket->GetData(), kRtpHeaderSize);
    SetExtension(_reassembly->GetData(), false);
    _lastTimestamp = timestamp;
    _overflow = false;
  }
  const uint32_t count = fragment->count;
  const uint32_t index = fragment->index;
  const bool malformed = count == 0 || index >= count;
  if (!malformed) {
    if (_reassembly->GetSize() + fragment->size > _capacity) {
      _overflow = true;
    } else {
      _reassembly->Append(fragment->data, fragment->size);
    }
    _fragmentSum += index + 1;
    if (index + 1 < count) return nullptr;
  }
  PacketPtr frame = std::move(_reassembly);
  const bool interrupted = std::exchange(_interrupted, false);
  // Three fragments must sum to 1 + 2 + 3 = 6; with the second lost, 1 + 3 = 4 fails and the
  // payload is cut off.
  if (!malformed && !_overflow && !interrupted && _fragmentSum == count * (count + 1) / 2) {
    _fragmentSum = 0;
  } else {
    frame->Resize(kRtpHeaderSize);
  }
  return frame;
}

}  // namespace Network
