#pragma once
// What both packet renderers share: the copied stream record, the output callback and its Init.

#include "protocol/stream/rtp_io_info.h"
#include "rtpgraph/render/rtp_audio_packet_renderer.h"

namespace Network {

class RtpPacketRendererBase : public IRtpAudioPacketRenderer {
 public:
  // `functionName` names Init in its ErrInfo.
  RtpPacketRendererBase(const RtpIoInfo& stream, const char* functionName);

  ErrInfo Init(OutputCallback callback) override;

 protected:
  // The error of a packet processed before Init.
  static ErrInfo NotInitialized(const char* functionName);

  const char* const _functionName;
  const RtpIoInfo _stream;
  OutputCallback _output;
};

}  // namespace Network
