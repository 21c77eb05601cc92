#pragma once
// What the stretch transceiver sees of a receiver: set it up, read what it received at the
// playback clock, ask whether the stream is alive. Init and Deinit come from the thread that
// sets the stream up while no read runs; reads from the playback device's thread.

#include <cstdint>
#include <iosfwd>

#include "foundation/errors/err_info.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "rtpgraph/receive/rtp_receiver_setup.h"

namespace Network {

class IRtpAudioReceiver {
 public:
  IRtpAudioReceiver() = default;
  IRtpAudioReceiver(const IRtpAudioReceiver&) = delete;
  IRtpAudioReceiver& operator=(const IRtpAudioReceiver&) = delete;

  // The statistics text; whether there was anything to tell.
  virtual bool DumpStatistics(std::wostream& out) = 0;
  virtual ~IRtpAudioReceiver() = default;
  [[nodiscard]] virtual ErrInfo Init(const RtpReceiverSetup& setup) = 0;
  // Closes the inputs and releases what Init made for receiving.
  virtual void Deinit() = 0;
  // Packets left the reorder queue within the last second.
  virtual bool IsStreamOk() = 0;
  // Fills a valid PCM buffer for its frame count, converted to its format.
  virtual void Read(const media::AudioBufferPtr& buffer) = 0;
  // `frames` frames into one float array per channel of the stream.
  virtual void Read(float* const* channels, uint64_t frames) = 0;
  // One channel of a stream whose buffer keeps channels apart; nothing for other streams.
  virtual void ReadChannel(float* destination, uint64_t& frames, uint32_t channel) = 0;
};

}  // namespace Network
