#pragma once
// The ingest's audio engine as its controller drives it: the set-up it is given once (log
// switches, loop-back, channel ranges, custom formats, devices, queue lengths), the RTP stream
// parameters it is reset with whenever the active server's set-up changes, the gains, stopping
// and tear-down, and the status and RTP input reports it sends back. Control calls come from the
// brain thread (clean-up at brain stop from the stopping thread); the reports may come from
// device threads, the RTP stream's threads or the brain thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audiodevs/audio_device_ref.h"
#include "foundation/errors/err_info.h"
#include "ingest/audio/processing/audio_processor_settings.h"
#include "media/audio_codec_type.h"
#include "media/audio_format.h"
#include "protocol/core_records/client_rtp_params.h"
#include "rtpgraph/transceiver/rtp_io.h"

namespace Network {
class PacketPipeManager;
}

namespace Media {

class IRtpAudioClient {
 public:
  // (ok, text): the direction's last init, start or device state result, told when either changed.
  using StatusCallback = std::function<void(bool ok, const std::wstring& text)>;
  using RtpEventHandler = std::function<void(Network::RtpInputEvent event)>;
  // (first, last) 0-based channel indexes of a driver, as ASIO devices take them.
  using ChannelRanges = std::vector<std::pair<int32_t, int32_t>>;

  IRtpAudioClient() = default;
  IRtpAudioClient(const IRtpAudioClient&) = delete;
  IRtpAudioClient& operator=(const IRtpAudioClient&) = delete;
  virtual ~IRtpAudioClient() = default;

  // Set-up; takes effect at the next opening of the devices.
  virtual void SetAudioLogParams(bool logCapture, bool logPlayback, const std::wstring& folder,
                                 media::AudioCodecType codec) = 0;
  virtual void SetLoopBack(bool loopBack) = 0;
  virtual void SetInputChannelRanges(const ChannelRanges& ranges) = 0;
  virtual void SetOutputChannelRanges(const ChannelRanges& ranges) = 0;
  // Kept only when valid and PCM; otherwise the previous format stays.
  virtual void SetCustomCaptureFormat(const media::AudioFormat& format) = 0;
  virtual void SetCustomPlaybackFormat(const media::AudioFormat& format) = 0;

  // The same reference: success, nothing reopened. Another: stored, and the device is opened and
  // started when RTP parameters and the queue length are known; else
  // "SetCaptureDevice error: audio format is not specified yet" ("SetPlaybackDevice ...").
  virtual ErrInfo SetCaptureDevice(const media::AudioDeviceRef& ref) = 0;
  virtual ErrInfo SetPlaybackDevice(const media::AudioDeviceRef& ref) = 0;

  // Queue lengths in ms and the audio processor's engine, settings and mode (none: no echo
  // cancellation). Reopens what changed once RTP parameters are known; results are not returned.
  virtual void StartStreams(int32_t captureQueueMs, int32_t playbackQueueMs,
                            AudioProcessing::EngineType engineType,
                            const std::optional<AudioProcessing::AudioProcessorSettings>& settings,
                            AudioProcessing::ProcessorMode mode) = 0;

  // Stops the devices, reconfigures and restarts the RTP stream and reopens the devices when the
  // parameters changed (else restarts them). Returns only its own error: an invalid RTP format
  // gives "Can't reset RTP: got incomplete ClientRtpParams from server" and keeps the old
  // parameters with the devices stopped. Device and stream failures go to the status callbacks.
  virtual ErrInfo ResetRtp(const Quorvel::Core::ClientRtpParams& params) = 0;

  // Stops both devices; the RTP stream and the audio loggers keep running.
  virtual void StopAudio() = 0;
  // Stops the loggers, the RTP stream, both devices and the audio processor; `log` writes a line
  // for each. A logger's file work is waited for a few seconds at most: a writer stuck on its
  // disk is left behind, and the debug log says so.
  virtual void StopAudioInternal(bool log) = 0;
  // Deinitialises both devices and the RTP stream (after StopAudioInternal).
  virtual void Deinit(bool log) = 0;

  // Gains per interleaved channel index (entry k mod length): dB (10^(v/20)) unless `linear`.
  // Only the first min(stored, given) entries change; the stored length is fixed by the first
  // ResetRtp (one entry per RTP channel).
  virtual void SetCaptureGains(std::span<const float> values, bool linear) = 0;
  virtual void SetPlaybackGains(std::span<const float> values, bool linear) = 0;

  // Set before the reports they receive; the RTP event handler reaches the stream at the next
  // reset.
  virtual void SetCaptureStatusCallback(StatusCallback callback) = 0;
  virtual void SetPlaybackStatusCallback(StatusCallback callback) = 0;
  virtual void SetRtpEventHandler(RtpEventHandler handler) = 0;
  // Carries RTP as binary frames of the server link when the parameters say "UseTcp".
  virtual void SetPacketPipeManager(std::shared_ptr<Network::PacketPipeManager> pipes) = 0;

  // Once a minute: the RTP stream's statistics, when it has any, to the debug log.
  virtual void DumpStatistics() = 0;
};

}  // namespace Media
