#pragma once
// The ingest's audio engine: one capture device, one playback device, one bidirectional RTP
// stream between them and the active server, the optional audio loggers of both directions and,
// when echo cancellation is asked for, an audio processor. Control calls (set-up, reset, stop)
// run on the brain thread, clean-up at brain stop on the stopping thread; the device callbacks
// run on the devices' threads between a device's Start and Stop. Every reconfiguration stops the
// devices first, so the per-buffer state needs no lock; the gains, the echo reference, the
// loggers and the status reports, which both sides touch, have locks of their own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audiodevs/audio_device.h"
#include "audiodevs/audio_system.h"
#include "foundation/metrics/registry.h"
#include "ingest/audio/directions/audio_log_slot.h"
#include "ingest/audio/processing/audio_processor.h"
#include "ingest/audio/processing/audio_processor_factory.h"
#include "ingest/audio/directions/callback_timing.h"
#include "ingest/audio/directions/channel_gains.h"
#include "ingest/audio/processing/echo_reference_ring.h"
#include "ingest/audio/client/rtp_audio_client_interface.h"
#include "ingest/audio/directions/stream_status_report.h"
#include "ingest/audio/directions/stream_run_switch.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "net/loop/net_manager_interface.h"

class IDebugLog;

namespace os {
class BackgroundWorker;
}

namespace Media {

class RtpAudioClient final : public IRtpAudioClient {
 public:
  // Makes the audio processor when echo cancellation is active (CreateProcessor unless a test
  // hands in its own).
  using AudioProcessorFactory = std::function<std::unique_ptr<AudioProcessing::IAudioProcessor>(
      const AudioProcessing::AudioProcessorSettings& settings)>;

  // Starts the socket loop "RtpAudioClient" and the background worker; the RTP stream keeps its
  // statistics in `registry`, which must outlive the client.
  explicit RtpAudioClient(metrics::Registry& registry,
                          AudioProcessorFactory processorFactory = AudioProcessing::CreateProcessor);
  // Stops everything (StopAudioInternal) and the background worker, whose threads are waited for
  // a few seconds at most; the owner deinitialises before (Deinit).
  ~RtpAudioClient() override;

  void SetAudioLogParams(bool logCapture, bool logPlayback, const std::wstring& folder,
                         media::AudioCodecType codec) override;
  void SetLoopBack(bool loopBack) override;
  void SetInputChannelRanges(const ChannelRanges& ranges) override;
  void SetOutputChannelRanges(const ChannelRanges& ranges) override;
  void SetCustomCaptureFormat(const media::AudioFormat& format) override;
  void SetCustomPlaybackFormat(const media::AudioFormat& format) override;
  ErrInfo SetCaptureDevice(const media::AudioDeviceRef& ref) override;
  ErrInfo SetPlaybackDevice(const media::AudioDeviceRef& ref) override;
  void StartStreams(int32_t captureQueueMs, int32_t playbackQueueMs, AudioProcessing::EngineType engineType,
                    const std::optional<AudioProcessing::AudioProcessorSettings>& settings,
                    AudioProcessing::ProcessorMode mode) override;
  ErrInfo ResetRtp(const Quorvel::Core::ClientRtpParams& params) override;
  void StopAudio() override;
  void StopAudioInternal(bool log) override;
  void Deinit(bool log) override;
  void SetCaptureGains(std::span<const float> values, bool linear) override;
  void SetPlaybackGains(std::span<const float> values, bool linear) override;
  void SetCaptureStatusCallback(StatusCallback callback) override;
  void SetPlaybackStatusCallback(StatusCallback callback) override;
  void SetRtpEventHandler(RtpEventHandler handler) override;
  void SetPacketPipeManager(std::shared_ptr<Network::PacketPipeManager> pipes) override;
  void DumpStatistics() override;

  // What the owner and tests may look at (brain thread).
  media::IAudioCaptureDevice* GetCaptureDevice() const { return _captureDevice.get(); }
  media::IAudioPlaybackDevice* GetPlaybackDevice() const { return _playbackDevice.get(); }
  const media::AudioDeviceInitSettings* GetCaptureInitSettings() const { return _captureInitSettings.get(); }
  const media::AudioDeviceInitSettings* GetPlaybackInitSettings() const { return _playbackInitSettings.get(); }
  bool IsCaptureConversionNeeded() const { return _captureConversion; }
  bool IsPlaybackConversionNeeded() const { return _playbackConversion; }
  std::vector<float> GetCaptureGains() const { return _captureGains.Get(); }
  std::vector<float> GetPlaybackGains() const { return _playbackGains.Get(); }
  // The parameters of the last accepted ResetRtp; none before.
  const Quorvel::Core::ClientRtpParams* GetRtpParams() const { return _paramsSet ? &_params : nullptr; }
  Network::IRtpIo& GetRtpIo() const { return *_rtpIo; }
  AudioProcessing::IAudioProcessor* GetAudioProcessor() const { return _processor.get(); }
  const EchoReferenceRing& GetEchoReference() const { return _farEnd; }

 private:
  // StopAudioInternal with the deadline (performance-counter ticks) by which the loggers' file
  // work must have run.
  void StopAudioUntil(bool log, uint64_t deadline);
  // RTP parameters are set with a valid format: the devices can be given a format.
  bool HasRtpFormat() const { return _paramsSet && _params.RtpFormat.IsValid(); }
  // And the queue length of that direction is known: the device can be opened.
  bool CanOpen(int32_t queueMs) const { return HasRtpFormat() && queueMs != 0; }

  // The process loads one ASIO driver at a time, so a direction set up on another driver than
  // the one the other direction holds fails. Once `moved` has left the ASIO driver `left`, the
  // other direction is set up again when its last set-up failed and it names another ASIO
  // driver: both directions follow a switch of driver whichever moves first.
  void SetUpAgainAfterAsioLeft(AudioDeviceDirection moved, const std::wstring& left);
  ErrInfo InitCapture();
  ErrInfo InitPlayback();
  // The steps of InitCapture / InitPlayback after the format check, whose result is reported.
  ErrInfo OpenCapture();
  ErrInfo OpenPlayback();
  // Stops, deinitialises and destroys the device, when there is one.
  void DropCaptureDevice();
  void DropPlaybackDevice();
  // Sets the device's data and state callbacks (before each Start: some devices drop them
  // when they stop).
  void InstallCaptureCallbacks();
  void InstallPlaybackCallbacks();
  ErrInfo CheckStartCapture();
  ErrInfo CheckStartPlayback();
  ErrInfo ReconfigureRtp();
  void CreateAudioProcessor();
  // The far-end ring's size for the queues and the devices' blocks.
  uint64_t EchoReferenceSamples() const;
  bool StartCaptureLogger();
  bool StartPlaybackLogger();
  // The far-end signal feeds the processor: one exists and one of its five switches is on.
  void UpdateEchoActivity();

  // Device callbacks (device threads).
  void OnCaptureData(const uint8_t* data, size_t bytes);
  size_t OnPlaybackData(uint8_t* data, size_t bytes);
  size_t OnLoopBackData(uint8_t* data, size_t bytes);
  void CapturePath(const uint8_t* data, size_t bytes);
  size_t PlaybackPath(uint8_t* data, size_t bytes);
  // Runs the processor over the capture buffer with the oldest far-end block, then drains it.
  void CancelEcho(const media::AudioBufferPtr& capture);

  const std::shared_ptr<IDebugLog> _log;
  std::shared_ptr<Network::PacketPipeManager> _pipes;
  const std::unique_ptr<Network::INetManager> _netManager;
  metrics::Registry& _registry;
  const std::shared_ptr<Network::IRtpIo> _rtpIo;
  Quorvel::Core::ClientRtpParams _params;
  bool _paramsSet = false;
  media::AudioFormat _customCaptureFormat;
  media::AudioFormat _customPlaybackFormat;
  int32_t _captureQueueMs = 0;
  int32_t _playbackQueueMs = 0;
  std::unique_ptr<media::AudioDeviceInitSettings> _captureInitSettings;
  std::unique_ptr<media::AudioDeviceInitSettings> _playbackInitSettings;
  const media::AudioSystemUse _audioSystemUse;
  media::AudioDeviceRef _captureRef;
  media::AudioDeviceRef _playbackRef;

  // The formats and buffers of the callbacks, set while the device is stopped.
  media::AudioFormatPtr _captureDeviceFormat;   // the format the device was opened with
  media::AudioFormatPtr _playbackDeviceFormat;
  media::AudioFormatPtr _captureStreamFormat;   // the RTP format as PCM32Float
  media::AudioFormatPtr _playbackStreamFormat;
  media::AudioBufferPtr _captureDeviceBuffer;   // views of the device's bytes
  media::AudioBufferPtr _playbackDeviceBuffer;
  media::AudioBufferPtr _loopBackBuffer;
  media::AudioBufferPtr _captureStreamBuffer;   // PCM32Float when the device runs another format
  media::AudioBufferPtr _playbackStreamBuffer;
  bool _captureConversion = false;
  bool _playbackConversion = false;
  bool _captureInitialised = false;
  bool _playbackInitialised = false;
  bool _playbackLoopsBack = false;  // the playback device runs the loop-back callback
  StreamStatusReport _captureStatus;
  StreamStatusReport _playbackStatus;

  AudioProcessing::AudioProcessorSettings _processorSettings;
  AudioProcessing::EngineType _engineType = AudioProcessing::EngineType::None;
  AudioProcessing::ProcessorMode _processorMode = AudioProcessing::ProcessorMode::Async;
  std::atomic<bool> _echoCancellationActive{false};
  const AudioProcessorFactory _processorFactory;
  std::unique_ptr<AudioProcessing::IAudioProcessor> _processor;
  // Read by both device paths: a processor exists and one of its processing switches is on.
  std::atomic<bool> _echoReferenceOn{false};
  EchoReferenceRing _farEnd;
  media::AudioBufferPtr _farEndBuffer;  // a view of the far-end block handed to the processor

  RtpEventHandler _rtpEventHandler;
  const std::shared_ptr<os::BackgroundWorker> _worker;
  std::atomic<bool> _loopBack{false};
  bool _logCapture = false;
  bool _logPlayback = false;
  std::wstring _audioLogFolder;
  media::AudioCodecType _audioLogCodec = media::AudioCodecType::MP3;
  AudioLogSlot _captureLogger;
  AudioLogSlot _playbackLogger;
  // A logger's writer was left stuck on its disk by a stop: the worker's threads are not waited
  // for again.
  bool _writerLeft = false;
  ChannelRanges _inputChannelRanges;
  ChannelRanges _outputChannelRanges;
  StreamRunSwitch _captureRun;
  StreamRunSwitch _playbackRun;
  ChannelGains _captureGains;
  ChannelGains _playbackGains;
  CallbackTiming _captureTiming;
  CallbackTiming _playbackTiming;

  // Last, so that they go first: their threads use everything above.
  std::unique_ptr<media::IAudioCaptureDevice> _captureDevice;
  std::unique_ptr<media::IAudioPlaybackDevice> _playbackDevice;
};

}  // namespace Media
