/*
 * Keeps what the packet renderers share: the stream description and the output callback. Init must
 * succeed before packets are processed, because derived classes take an empty callback as not
 * initialised and answer with the NotInitialized error.
 */
#include "rtpgraph/render/rtp_packet_renderer_base.h"

#include "foundation/text/format.h"

namespace Network {

RtpPacketRendererBase::RtpPacketRendererBase(const RtpIoInfo& stream, const char* functionName)
    : _functionName(functionName), _stream(stream) {}

ErrInfo RtpPacketRendererBase::Init(OutputCallback callback) {
  ErrInfo result = ERR_INFO(_functionName);
  if (!_stream.RtpFormat.IsValid() || !_stream.RtpFormat.IsCompressed()) {
    return result.SetText(FormatWString(L"RtpFragmentedPacketRenderer: Can't initialize - invalid audio format (%ls)",
                                        _stream.RtpFormat.ToString().c_str()));
  }
  if (!callback) return result.SetText(L"RtpFragmentedPacketRenderer: Can't initialize - callback is not set");
  // Stored only after both checks, so a refused Init leaves any earlier callback in place.
  _output = std::move(callback);
  return result;
}

ErrInfo RtpPacketRendererBase::NotInitialized(const char* functionName) {
  return ERR_INFO(functionName).SetText(L"RtpPacketRenderer: Can't process packet - not initialized yet");
}

}  // namespace Network
