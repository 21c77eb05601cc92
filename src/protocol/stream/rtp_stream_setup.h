#pragma once
// The stream record of the RTP media graph: the stream's RtpIoInfo followed by what its
// receiver, sender and stretch buffers add (the receiver's buffer kind, resampling side, name,
// log switches and the starting rate ratio). The sender's and receiver's set-ups extend it.
// A plain value.

#include <cstdint>
#include <string>

#include "protocol/stream/rtp_io_info.h"
#include "protocol/stream/rtp_stream_enums.h"

namespace Network {

struct RtpStreamSetup : RtpIoInfo {
  // 32-bit float, interleaved; rate and channels come with the stream.
  RtpStreamSetup() { RtpFormat.SetCodecType(media::AudioCodecType::PCM32Float); }

  ::ReceiverSyncMode ReceiverSyncMode = ::ReceiverSyncMode::Soxr;  // the stretch buffer's kind
  int32_t ResampleOnPull = 1;  // soxr buffers: non-zero resamples on the pulling side
  std::wstring Name;           // log prefixes and the metric label "device_id" derive from it
  bool LogEnabled = false;     // the buffers' verbose lines
  bool ResamplerTimeStats = false;  // the buffer statistics' "State" switch
  bool RatioTrace = false;          // a log line per ratio update, and the ratio statistics
  double InitialIoRatio = 1.0;      // the soxr buffer's starting ratio
  bool RealIoRatioEnabled = false;  // measure the producer/consumer rate ratio

  // The stretch buffer's target fill and its size, in milliseconds: the transport block's two
  // receive delays, read as unsigned.
  uint32_t TargetMs() const noexcept { return static_cast<uint32_t>(RecvDelay); }
  uint32_t SizeMs() const noexcept { return static_cast<uint32_t>(RecvDelayMax); }
};

// Copies the stream-record part of `source` into `destination`, leaving what a derived record
// adds after it; the format's codec parameters are cloned.
void CopyRtpIoInfoRecord(const RtpStreamSetup& source, RtpStreamSetup& destination);

}  // namespace Network
