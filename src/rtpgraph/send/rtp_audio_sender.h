#pragma once
// What the stretch transceiver sees of a sender: it turns captured audio into RTP packets and
// sends them to the server. Writes come from one thread, the capture device's; Init and Deinit
// from the thread that sets the stream up, while no write runs.

#include <cstdint>
#include <iosfwd>
#include <span>

#include "foundation/errors/err_info.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "rtpgraph/send/rtp_sender_setup.h"

namespace Network {

class IRtpAudioSender {
 public:
  IRtpAudioSender() = default;
  IRtpAudioSender(const IRtpAudioSender&) = delete;
  IRtpAudioSender& operator=(const IRtpAudioSender&) = delete;
  virtual ~IRtpAudioSender() = default;

  // The statistics text; whether there was anything to tell.
  virtual bool DumpStatistics(std::wostream& out) = 0;
  virtual ErrInfo Init(const RtpSenderSetup& setup) = 0;
  // Releases what Init made; the owner destroys the sender right after.
  virtual void Deinit() = 0;
  // `frames` frames from one 32-bit float array per channel of the stream.
  virtual void Write(std::span<const float* const> channels, uint64_t frames) = 0;
  // Every frame of a PCM buffer of the stream's rate and channel count.
  virtual void Write(const media::AudioBufferPtr& buffer) = 0;
  // One channel on its own, for a stream whose channels are paced by a channels renderer;
  // nothing for other streams.
  virtual void WriteChannel(const float* samples, uint64_t& frames, uint32_t channel) = 0;
};

// A sender that resamples what it is given by a ratio set before each write.
class IRtpAudioStretchSender {
 public:
  virtual ~IRtpAudioStretchSender() = default;
  // Input frames consumed per frame sent, reached over `slew` frames from the ratio before.
  virtual void SetRatio(double ratio, uint32_t slew) = 0;
};

}  // namespace Network
