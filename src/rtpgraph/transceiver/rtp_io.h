#pragma once
// One bidirectional RTP audio stream as the RTP audio client sees it: Init from the stream's
// parameters, Start and Stop, reads for the playback device's thread, writes for the capture
// device's thread, and input events when the incoming stream fails or recovers. Control calls
// come from one thread (the brain's, through the client) while the devices are stopped.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

#include "foundation/errors/err_info.h"
#include "foundation/metrics/registry.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "net/loop/net_manager_interface.h"
#include "protocol/core_records/client_rtp_params.h"

namespace Network {

// What the stream tells its owner about its incoming audio.
enum class RtpInputEvent : int32_t {
  InputOk = 0,     // packets flow again
  InputError = 1,  // the incoming stream stopped
};

class IRtpIo {
 public:
  using EventHandler = std::function<void(RtpInputEvent)>;

  IRtpIo() = default;
  IRtpIo(const IRtpIo&) = delete;
  IRtpIo& operator=(const IRtpIo&) = delete;
  virtual ~IRtpIo() = default;

  // False when not started; otherwise whether either direction had anything to tell.
  virtual bool DumpStatistics(std::wostream& out) = 0;
  // Builds the receive and send sides afresh; the stream is stopped afterwards.
  virtual ErrInfo Init(const Quorvel::Core::ClientRtpParams& params) = 0;
  virtual void Deinit() = 0;
  virtual ErrInfo Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  // The parameters of the last Init that succeeded.
  virtual const Quorvel::Core::ClientRtpParams& GetParams() const = 0;

  // Playback: `frames` frames into one float array per channel, a whole buffer, or one channel.
  virtual void Read(std::span<float* const> channels, uint64_t frames) = 0;
  virtual void Read(const media::AudioBufferPtr& buffer) = 0;
  virtual void ReadChannel(float* destination, uint64_t& frames, uint32_t channel) = 0;
  // Capture: `frames` frames from one float array per channel, a whole buffer, or one channel.
  virtual void Write(std::span<const float* const> channels, uint64_t frames) = 0;
  virtual void Write(const media::AudioBufferPtr& buffer) = 0;
  virtual void WriteChannel(const float* samples, uint64_t& frames, uint32_t channel) = 0;

  // Started, and the incoming stream flows.
  virtual bool IsStreamOk() = 0;
  virtual void SetEventHandler(EventHandler handler) = 0;
  // The device side lost its clock: the receive side starts its buffer afresh.
  virtual void OnSyncError() = 0;
};

// A stretch transceiver named `name` ("RtpStretchTransceiver" when empty), sockets on `netManager`,
// statistics in `registry`; both must outlive it.
std::shared_ptr<IRtpIo> CreateRtpIo(metrics::Registry& registry, INetManager& netManager, const std::wstring& name);

}  // namespace Network
