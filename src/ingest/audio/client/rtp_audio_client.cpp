// The RTP audio client's set-up and reconfiguration: construction, the controller's setters,
// opening the devices, (re)configuring the RTP stream, stopping, tear-down and status reports.
// Brain thread, except the status reports of device state changes (device threads).

#include "ingest/audio/client/rtp_audio_client.h"

#include <algorithm>
#include <sstream>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/time/clock.h"
#include "foundation/workers/background_worker.h"
#include "media/audio_limits.h"

namespace Media {

namespace {

constexpr const char* kInitCapture = "Media::RtpAudioClient::InitCapture";
constexpr const char* kInitPlayback = "Media::RtpAudioClient::InitPlayback";
// How long a stop of the audio waits for the loggers' file work and the worker's threads: a disk
// that does not return (a dead network share) holds the stop this long at most, well within the
// time the debug log waits for its own writer.
constexpr uint64_t kAudioStopLimitMs = 5000;

media::AudioFormat AsFloatStream(const media::AudioFormat& rtpFormat) {
  media::AudioFormat format(rtpFormat);
  format.SetCodecType(media::AudioCodecType::PCM32Float);
  format.SetCodecParameters(nullptr);
  return format;
}

std::vector<media::ChannelRange> ToDeviceRanges(const IRtpAudioClient::ChannelRanges& ranges) {
  std::vector<media::ChannelRange> result;
  result.reserve(ranges.size());
  for (const auto& [first, last] : ranges) {
    result.push_back({static_cast<uint32_t>(std::max(first, 0)), static_cast<uint32_t>(std::max(last, 0))});
  }
  return result;
}

// The candidates a device is offered, best first: PCM32Float and PCM16Fixed at the RTP rate and
// channel count, then the custom format when there is one.
std::vector<media::AudioFormat> CandidateFormats(const media::AudioFormat& rtpFormat, const media::AudioFormat& custom) {
  std::vector<media::AudioFormat> candidates{
      media::AudioFormat(media::AudioCodecType::PCM32Float, rtpFormat.GetSampleFreq(), rtpFormat.GetNumChans()),
      media::AudioFormat(media::AudioCodecType::PCM16Fixed, rtpFormat.GetSampleFreq(), rtpFormat.GetNumChans())};
  if (custom.IsValid()) candidates.push_back(custom);
  return candidates;
}

// The level-0 line that tells a device was opened with the custom format; `pattern` takes the
// driver type, the codec type, the rate in kHz and the channels.
void LogCustomFormat(const std::shared_ptr<IDebugLog>& log, const wchar_t* pattern, AudioDriverType driverType,
                     const media::AudioFormat& custom) {
  LogWrite(log, 0,
           FormatWString(pattern, std::wstring(media::GetAudioDriverTypeName(driverType)).c_str(),
                         std::wstring(media::GetAudioCodecTypeName(custom.GetCodecType())).c_str(),
                         static_cast<int>(custom.GetSampleFreq() / 1000), static_cast<int>(custom.GetNumChans())));
}

// Opens the device with the chosen format: an ASIO driver chooses its own block and carries the
// RTP channels; any other device works in RTP frames and buffers the queue length (at least one
// frame). False when such a device gets no frame size from the parameters, or one of more than
// a second.
bool SizeSettings(media::AudioDeviceInitSettings& settings, const media::AudioFormat& chosen,
                  const Quorvel::Core::ClientRtpParams& params, int32_t queueMs, bool asio) {
  settings.Format = chosen;
  settings.ClientFlag = true;
  if (asio) {
    settings.Format.SetNumChans(params.RtpFormat.GetNumChans());
    settings.PeriodSizeSamples = 0;
    return true;
  }
  const std::optional<uint64_t> frameSamples = params.GetFrameSamples();
  // A device period of more than a second is refused, as by the stream itself.
  if (!frameSamples || *frameSamples > params.RtpFormat.GetSampleFreq()) return false;
  settings.PeriodSizeSamples = static_cast<uint32_t>(*frameSamples);
  settings.BufferSizeSamples =
      std::max(settings.Format.GetSampleFreq() / 1000 * static_cast<uint32_t>(queueMs), settings.PeriodSizeSamples);
  return true;
}

// A PCM32Float buffer of the stream format with room for one RTP frame.
media::AudioBufferPtr MakeStreamBuffer(const media::AudioFormatPtr& format, const Quorvel::Core::ClientRtpParams& params) {
  media::AudioBufferPtr buffer(format);
  if (buffer) buffer->ResizeFrames(params.GetFrameSamples().value_or(0));
  return buffer;
}

// Whether `device`, of driver type `type`, is open on an ASIO driver and so holds it: the
// process loads one ASIO driver at a time.
bool HoldsAsioDriver(const media::IAudioDevice* device, AudioDriverType type) {
  return device != nullptr && type == AudioDriverType::ASIO && device->GetState() != media::AudioDeviceState::Created;
}

// A result that went to the status report: an error nobody handled is still logged when the
// copy made here is released.
void Reported(ErrInfo) {}

}  // namespace

RtpAudioClient::RtpAudioClient(metrics::Registry& registry, AudioProcessorFactory processorFactory)
    : _log(GetEnvironmentDebugLog()),
      _netManager(Network::INetManager::Create(L"RtpAudioClient", true, 0, false)),
      _registry(registry),
      _rtpIo(Network::CreateRtpIo(_registry, *_netManager, L"")),
      _captureRef(media::AudioSystem::Instance().MakeDefaultRef(AudioDeviceDirection::Capture)),
      _playbackRef(media::AudioSystem::Instance().MakeDefaultRef(AudioDeviceDirection::Playback)),
      _processorFactory(std::move(processorFactory)),
      _worker(std::make_shared<os::BackgroundWorker>(L"RtpAudioClient.BgWorker.AsyncAudioProcessor")),
      _captureLogger(L"Capture"),
      _playbackLogger(L"Playback"),
      _captureRun(_log, L"Capture"),
      _playbackRun(_log, L"Playback"),
      _captureTiming(_log, L"Capture"),
      _playbackTiming(_log, L"Playback") {
  // Two time-critical threads carry the asynchronous processor's frames and the loggers' files.
  _worker->Start(2, 2, 0);
  _processorSettings.backgroundWorker = _worker;
}

RtpAudioClient::~RtpAudioClient() {
  const uint64_t deadline = foundation::CurrentClock().DeadlineAfterMs(kAudioStopLimitMs);
  StopAudioUntil(true, deadline);
  // A writer already given up on still holds its thread: that thread is left at once.
  const uint64_t workerDeadline = _writerLeft ? foundation::CurrentClock().PerfCounter() : deadline;
  // A thread left running says so itself.
  (void)_worker->StopUntil(workerDeadline);
}

void RtpAudioClient::SetAudioLogParams(bool logCapture, bool logPlayback, const std::wstring& folder,
                                       media::AudioCodecType codec) {
  _logCapture = logCapture;
  _logPlayback = logPlayback;
  _audioLogFolder = folder;
  _audioLogCodec = codec;
}

void RtpAudioClient::SetLoopBack(bool loopBack) { _loopBack.exchange(loopBack); }

void RtpAudioClient::SetInputChannelRanges(const ChannelRanges& ranges) { _inputChannelRanges = ranges; }

void RtpAudioClient::SetOutputChannelRanges(const ChannelRanges& ranges) { _outputChannelRanges = ranges; }

void RtpAudioClient::SetCustomCaptureFormat(const media::AudioFormat& format) {
  if (format.IsValid() && format.IsPcm()) _customCaptureFormat = format;
}

void RtpAudioClient::SetCustomPlaybackFormat(const media::AudioFormat& format) {
  if (format.IsValid() && format.IsPcm()) _customPlaybackFormat = format;
}

ErrInfo RtpAudioClient::SetCaptureDevice(const media::AudioDeviceRef& ref) {
  ErrInfo result = ERR_INFO("Media::RtpAudioClient::SetCaptureDevice");
  // The current device again: nothing while it is open; a set-up that failed is tried again.
  if (ref == _captureRef && (_captureInitialised || !CanOpen(_captureQueueMs))) return result;
  const bool leavesAsio = HoldsAsioDriver(_captureDevice.get(), _captureRef.DriverType);
  const std::wstring left = _captureRef.Name;
  _captureRef = ref;
  if (!CanOpen(_captureQueueMs)) {
    return result.SetTextCStr(L"SetCaptureDevice error: audio format is not specified yet");
  }
  result = InitCapture();
  if (result.IsOk()) result = CheckStartCapture();
  if (leavesAsio) SetUpAgainAfterAsioLeft(AudioDeviceDirection::Capture, left);
  return result;
}

ErrInfo RtpAudioClient::SetPlaybackDevice(const media::AudioDeviceRef& ref) {
  ErrInfo result = ERR_INFO("Media::RtpAudioClient::SetPlaybackDevice");
  // The current device again: nothing while it is open; a set-up that failed is tried again.
  if (ref == _playbackRef && (_playbackInitialised || !CanOpen(_playbackQueueMs))) return result;
  // Loop-back plays on an emulation device whatever the reference names.
  const bool leavesAsio =
      HoldsAsioDriver(_playbackDevice.get(), _playbackLoopsBack ? AudioDriverType::Emulation : _playbackRef.DriverType);
  const std::wstring left = _playbackRef.Name;
  _playbackRef = ref;
  if (!CanOpen(_playbackQueueMs)) {
    return result.SetTextCStr(L"SetPlaybackDevice error: audio format is not specified yet");
  }
  result = InitPlayback();
  if (result.IsOk()) result = CheckStartPlayback();
  if (leavesAsio) SetUpAgainAfterAsioLeft(AudioDeviceDirection::Playback, left);
  return result;
}

void RtpAudioClient::SetUpAgainAfterAsioLeft(AudioDeviceDirection moved, const std::wstring& left) {
  const bool capture = moved == AudioDeviceDirection::Playback;  // the direction that may wait
  const media::AudioDeviceRef& ref = capture ? _captureRef : _playbackRef;
  const bool initialised = capture ? _captureInitialised : _playbackInitialised;
  if (initialised || ref.DriverType != AudioDriverType::ASIO || ref.Name == left ||
      !CanOpen(capture ? _captureQueueMs : _playbackQueueMs)) {
    return;
  }
  LogWrite(_log, 1,
           FormatWString(L"RtpAudioClient %ls set up again on ASIO driver %ls now that %ls has left driver %ls",
                         capture ? L"Capture" : L"Playback", ref.Name.c_str(), capture ? L"Playback" : L"Capture",
                         left.c_str()));
  if (capture) {
    if (ErrInfo init = InitCapture(); init.IsOk()) Reported(CheckStartCapture());
  } else if (ErrInfo init = InitPlayback(); init.IsOk()) {
    Reported(CheckStartPlayback());
  }
}

void RtpAudioClient::StartStreams(int32_t captureQueueMs, int32_t playbackQueueMs,
                                  AudioProcessing::EngineType engineType,
                                  const std::optional<AudioProcessing::AudioProcessorSettings>& settings,
                                  AudioProcessing::ProcessorMode mode) {
  const bool captureChanged = captureQueueMs != _captureQueueMs;
  _captureQueueMs = captureQueueMs;
  const bool playbackChanged = playbackQueueMs != _playbackQueueMs;
  _playbackQueueMs = playbackQueueMs;

  bool reconfigure = captureChanged;
  if ((settings && !(*settings == _processorSettings)) || engineType != _engineType || mode != _processorMode) {
    _engineType = engineType;
    if (settings) _processorSettings.AssignCallerPart(*settings);
    _processorMode = mode;
    reconfigure = true;
  }
  const bool wanted = settings && settings->HasProcessing() && _engineType != AudioProcessing::EngineType::None;
  if (wanted != _echoCancellationActive.load()) {
    _echoCancellationActive.store(wanted);
    reconfigure = true;
  }

  if (!HasRtpFormat() || _captureQueueMs == 0 || _playbackQueueMs == 0) return;
  if (reconfigure) {
    StopAudio();
    CreateAudioProcessor();
    if (!captureChanged) Reported(CheckStartCapture());
    if (!playbackChanged) {
      Reported(CheckStartPlayback());
    } else if (ErrInfo init = InitPlayback(); init.IsOk()) {
      Reported(CheckStartPlayback());
    }
  } else if (playbackChanged) {
    if (ErrInfo init = InitPlayback(); init.IsOk()) Reported(CheckStartPlayback());
  }
  if (captureChanged) {
    if (ErrInfo init = InitCapture(); init.IsOk()) Reported(CheckStartCapture());
  }
}

ErrInfo RtpAudioClient::InitCapture() {
  ErrInfo result = ERR_INFO(kInitCapture);
  if (!HasRtpFormat()) return result.SetTextCStr(L"InitCapture error: rtp audio format is not specified yet");
  result = OpenCapture();
  _captureInitialised = result.IsOk();
  _captureStatus.Report(result);
  return result;
}

void RtpAudioClient::DropCaptureDevice() {
  if (!_captureDevice) return;
  if (_captureDevice->IsRunning()) _captureDevice->Stop();
  _captureDevice->Deinit();
  _captureDevice.reset();
}

void RtpAudioClient::DropPlaybackDevice() {
  if (!_playbackDevice) return;
  if (_playbackDevice->IsRunning()) _playbackDevice->Stop();
  _playbackDevice->Deinit();
  _playbackDevice.reset();
}

ErrInfo RtpAudioClient::OpenCapture() {
  ErrInfo result = ERR_INFO(kInitCapture);
  if (_captureQueueMs == 0) return result.SetTextCStr(L"InitCapture error: capture buffer size not specified");
  // In loop-back mode the playback device sends back what it reads: nothing is captured.
  if (_loopBack.load()) {
    DropCaptureDevice();
    return result;
  }

  media::AudioSystem& system = media::AudioSystem::Instance();
  DropCaptureDevice();
  _captureDevice = system.CreateCaptureDevice(_captureRef.DriverType);
  _captureInitSettings = system.CreateInitSettings(_captureRef.DriverType);
  if (!_captureDevice || !_captureInitSettings) {
    _captureDevice.reset();
    return result.SetTextCStr(L"InitCapture error: capture device object not created");
  }
  media::AudioDeviceInitSettings& settings = *_captureInitSettings;
  settings.Name = _captureRef.Name;
  InstallCaptureCallbacks();

  const media::AudioFormat& rtpFormat = _params.RtpFormat;
  const std::vector<media::AudioFormat> candidates = CandidateFormats(rtpFormat, _customCaptureFormat);
  const int32_t index = system.SelectFormat(candidates, _captureRef);
  if (index < 0) {
    return result.SetTextCStr(
        L"InitCapture error: capture device does not support any of the requested formats. Try using custom format "
        L"in the config file.");
  }
  if (index == 2) {
    LogCustomFormat(_log, L"Opening %ls driver with custom capture format [%ls / %d kHz / %d chs]",
                    _captureRef.DriverType, _customCaptureFormat);
  }
  const bool asio = _captureRef.DriverType == AudioDriverType::ASIO;
  if (!SizeSettings(settings, candidates[static_cast<size_t>(index)], _params, _captureQueueMs, asio)) {
    return result.SetTextCStr(L"InitCapture error: rtp frame size is not specified");
  }

  _captureStreamFormat = std::make_shared<media::AudioFormat>(AsFloatStream(rtpFormat));
  _captureDeviceFormat = std::make_shared<media::AudioFormat>(settings.Format);
  _captureDeviceBuffer = media::AudioBufferPtr(_captureDeviceFormat);
  _captureConversion = index != 0;
  // The client's own buffer: for the conversion, and for gains or echo cancellation, which
  // must not write into the device's bytes.
  _captureStreamBuffer = MakeStreamBuffer(_captureStreamFormat, _params);
  _farEndBuffer = media::AudioBufferPtr(_captureStreamFormat);
  if (media::AudioDeviceInitSettingsASIO* asioSettings = settings.AsAsio()) {
    asioSettings->ChannelRanges = ToDeviceRanges(_inputChannelRanges);
  }

  result = _captureDevice->Init(settings);
  if (result.IsOk() && asio) {
    const uint32_t deviceRate = _captureDevice->GetSampleRate();
    if (deviceRate != settings.Format.GetSampleFreq()) {
      result = ERR_INFO(kInitCapture);
      result.SetText(FormatWString(L"ASIO driver doesn't support sample rate %d kHz. You should either set server rate "
                                   L"to %d kHz or use resampler at server side",
                                   static_cast<int>(settings.Format.GetSampleFreq() / 1000),
                                   static_cast<int>(deviceRate / 1000)));
    }
  }
  return result;
}

ErrInfo RtpAudioClient::InitPlayback() {
  ErrInfo result = ERR_INFO(kInitPlayback);
  if (!HasRtpFormat()) return result.SetTextCStr(L"InitPlayback error: rtp audio format is not specified yet");
  result = OpenPlayback();
  _playbackInitialised = result.IsOk();
  _playbackStatus.Report(result);
  return result;
}

ErrInfo RtpAudioClient::OpenPlayback() {
  ErrInfo result = ERR_INFO(kInitPlayback);
  if (_playbackQueueMs == 0) return result.SetTextCStr(L"InitPlayback error: playback buffer size not specified");
  const bool loopBack = _loopBack.load();

  media::AudioSystem& system = media::AudioSystem::Instance();
  DropPlaybackDevice();
  // Loop-back runs on a clocked emulation device whatever the reference names.
  _playbackDevice = system.CreatePlaybackDevice(loopBack ? AudioDriverType::Emulation : _playbackRef.DriverType);
  _playbackInitSettings = system.CreateInitSettings(_playbackRef.DriverType);
  if (!_playbackDevice || !_playbackInitSettings) {
    _playbackDevice.reset();
    return result.SetTextCStr(L"InitPlayback error: playback device object not created");
  }
  media::AudioDeviceInitSettings& settings = *_playbackInitSettings;
  settings.Name = _playbackRef.Name;
  _playbackLoopsBack = loopBack;
  InstallPlaybackCallbacks();

  const media::AudioFormat& rtpFormat = _params.RtpFormat;
  const std::vector<media::AudioFormat> candidates = CandidateFormats(rtpFormat, _customPlaybackFormat);
  // Loop-back plays on an emulation device, which takes no ASIO sizing.
  const bool asio = !loopBack && _playbackRef.DriverType == AudioDriverType::ASIO;
  const int32_t index = loopBack || asio ? 0 : system.SelectFormat(candidates, _playbackRef);
  if (index < 0) {
    return result.SetTextCStr(
        L"InitPlayback error: playback device does not support any of the requested formats. Try custom format in "
        L"the device config file");
  }
  if (index == 2) {
    LogCustomFormat(_log, L"Opening %ls driver with custom format [%ls/%d kHz/%d chs]", _playbackRef.DriverType,
                    _customPlaybackFormat);
  }
  if (!SizeSettings(settings, candidates[static_cast<size_t>(index)], _params, _playbackQueueMs, asio)) {
    return result.SetTextCStr(L"InitPlayback error: rtp frame size is not specified");
  }

  _playbackStreamFormat = std::make_shared<media::AudioFormat>(AsFloatStream(rtpFormat));
  _playbackDeviceFormat = std::make_shared<media::AudioFormat>(settings.Format);
  _playbackDeviceBuffer = media::AudioBufferPtr(_playbackDeviceFormat);
  _loopBackBuffer = media::AudioBufferPtr(_playbackDeviceFormat);
  _playbackConversion = index != 0;
  _playbackStreamBuffer = _playbackConversion ? MakeStreamBuffer(_playbackStreamFormat, _params) : media::AudioBufferPtr();
  if (media::AudioDeviceInitSettingsASIO* asioSettings = settings.AsAsio()) {
    asioSettings->ChannelRanges = ToDeviceRanges(_outputChannelRanges);
  }

  return _playbackDevice->Init(settings);
}

void RtpAudioClient::InstallCaptureCallbacks() {
  _captureDevice->SetStateCallback(
      [this](media::AudioDeviceState, const ErrInfo& error) { _captureStatus.Report(error); });
  _captureDevice->SetDataCallback([this](const uint8_t* data, size_t bytes) { OnCaptureData(data, bytes); });
}

void RtpAudioClient::InstallPlaybackCallbacks() {
  _playbackDevice->SetStateCallback(
      [this](media::AudioDeviceState, const ErrInfo& error) { _playbackStatus.Report(error); });
  if (_playbackLoopsBack) {
    _playbackDevice->SetDataCallback([this](uint8_t* data, size_t bytes) { return OnLoopBackData(data, bytes); });
  } else {
    _playbackDevice->SetDataCallback([this](uint8_t* data, size_t bytes) { return OnPlaybackData(data, bytes); });
  }
}

ErrInfo RtpAudioClient::CheckStartCapture() {
  ErrInfo result = ERR_INFO("Media::RtpAudioClient::CheckStartCapture");
  if (!_captureDevice) {
    result.SetTextCStr(L"CheckStartCapture error: capture device object not created");
  } else if (_captureInitialised) {
    // The device's block is known once it is open: the ring takes its size from it.
    if (_echoReferenceOn.load() && _farEnd.GetCapacity() < EchoReferenceSamples()) {
      _farEnd.Reset(EchoReferenceSamples());
    }
    // Some devices drop their callbacks when they stop.
    InstallCaptureCallbacks();
    result = _captureDevice->Start();
  }
  _captureStatus.Report(result);
  return result;
}

ErrInfo RtpAudioClient::CheckStartPlayback() {
  ErrInfo result = ERR_INFO("Media::RtpAudioClient::CheckStartPlayback");
  if (!_playbackDevice) {
    result.SetTextCStr(L"CheckStartPlayback error: playback device object not created");
  } else if (_playbackInitialised) {
    InstallPlaybackCallbacks();
    result = _playbackDevice->Start();
  }
  _playbackStatus.Report(result);
  return result;
}

ErrInfo RtpAudioClient::ResetRtp(const Quorvel::Core::ClientRtpParams& params) {
  ErrInfo result = ERR_INFO("Media::RtpAudioClient::ResetRtp");
  const bool changed = !_paramsSet || _params != params;
  StopAudio();
  if (!params.RtpFormat.IsValid()) {
    return result.SetTextCStr(L"Can't reset RTP: got incomplete ClientRtpParams from server");
  }
  // Devices, gains and the stream size their buffers from these.
  if (!media::IsWithinBufferLimits(params.RtpFormat.GetSampleFreq(), params.RtpFormat.GetNumChans())) {
    return result.SetText(FormatWString(L"Can't reset RTP: %u Hz and %u channels are beyond %u Hz and %u channels",
                                        params.RtpFormat.GetSampleFreq(), params.RtpFormat.GetNumChans(),
                                        media::kMaxSampleRate, media::kMaxChannels));
  }
  _params = params;
  _paramsSet = true;

  const media::AudioFormat streamFormat = AsFloatStream(_params.RtpFormat);
  _processorSettings.captureFormat = streamFormat;
  _processorSettings.renderFormat = streamFormat;
  _processorSettings.outputFormat = streamFormat;
  _captureGains.SetChannels(_params.RtpFormat.GetNumChans());
  _playbackGains.SetChannels(_params.RtpFormat.GetNumChans());

  // A stream that cannot be set up is logged; the devices still run for their reports.
  Reported(ReconfigureRtp());
  if (!changed) {
    Reported(CheckStartCapture());
    Reported(CheckStartPlayback());
  } else if (_captureQueueMs != 0 && _playbackQueueMs != 0) {
    StopAudio();
    if (ErrInfo init = InitPlayback(); init.IsOk()) Reported(CheckStartPlayback());
    if (ErrInfo init = InitCapture(); init.IsOk()) {
      CreateAudioProcessor();
      Reported(CheckStartCapture());
    }
  }
  StartCaptureLogger();
  StartPlaybackLogger();
  return result;
}

ErrInfo RtpAudioClient::ReconfigureRtp() {
  ErrInfo result = ERR_INFO("Media::RtpAudioClient::ReconfigureRtp");
  if (!_paramsSet) return result.SetTextCStr(L"RTP params are not initialized");
  if (!_params.RtpFormat.IsValid()) return result.SetTextCStr(L"RTP Audio format is not initialized");
  _rtpIo->Stop();
  _rtpIo->Deinit();

  // The stream gets a copy with its transport and switches: the stored parameters stay as the
  // controller gave them, so that the next reset compares like with like.
  Quorvel::Core::ClientRtpParams stream = _params;
  if (stream.UseTcp) {
    stream.SendTransport.SetPipe(_pipes.get(), stream.SendTransport.PipeName);
    stream.RecvTransport.SetPipe(_pipes.get(), stream.RecvTransport.PipeName);
  }
  if (!stream.SendTransport.IsValid()) return result.SetTextCStr(L"RTP sender transport params are not valid");
  if (!stream.RecvTransport.IsValid()) return result.SetTextCStr(L"RTP receiver transport params are not valid");
  stream.AutoReopen = true;
  stream.RecvResampleOnPull = false;
  stream.AltSyncModeMapping = false;
  stream.RecvEnabled = true;
  stream.SendEnabled = true;

  _rtpIo->SetEventHandler(_rtpEventHandler);
  result = _rtpIo->Init(stream);
  if (!result.IsOk()) return result;
  return _rtpIo->Start();
}

void RtpAudioClient::CreateAudioProcessor() {
  if (!_echoCancellationActive.load() || !HasRtpFormat()) return;
  // Neither device path may see the processor while it is replaced.
  _echoReferenceOn.store(false);
  const media::AudioFormat streamFormat = AsFloatStream(_params.RtpFormat);
  _processorSettings.captureFormat = streamFormat;
  _processorSettings.renderFormat = streamFormat;
  _processorSettings.outputFormat = streamFormat;
  _processorSettings.streamDelayMs = _captureQueueMs + _playbackQueueMs;
  _processorSettings.engineType = _engineType;
  _processorSettings.mode = _processorMode;
  _processor.reset();
  if (_processorFactory) _processor = _processorFactory(_processorSettings);
  if (_processor) {
    (void)_processor->Configure(_processorSettings).MarkHandled();
    _farEnd.Reset(EchoReferenceSamples());
  }
  UpdateEchoActivity();
}

uint64_t RtpAudioClient::EchoReferenceSamples() const {
  // The far end waits in the ring from its playing until its echo is captured: room for both
  // queues and two blocks beyond them, the larger of the blocks the devices really deliver (an
  // ASIO driver chooses its own and reports no buffer size).
  const uint64_t rate = _params.RtpFormat.GetSampleFreq();
  const uint64_t queueMs = static_cast<uint64_t>(std::max(_captureQueueMs, 0)) + std::max(_playbackQueueMs, 0);
  uint64_t block = 0;
  if (_captureDevice) block = std::max<uint64_t>(block, _captureDevice->GetPeriodSize());
  if (_playbackDevice) block = std::max<uint64_t>(block, _playbackDevice->GetPeriodSize());
  return uint64_t{_params.RtpFormat.GetNumChans()} * (rate * queueMs / 1000 + 2 * block);
}

void RtpAudioClient::UpdateEchoActivity() {
  _echoReferenceOn.store(_processor != nullptr && _processorSettings.HasProcessing());
}

void RtpAudioClient::StopAudio() {
  LogWriteCStr(_log, 2, L"RtpAudioClient::StopAudio()");
  if (_captureDevice) {
    _captureDevice->Stop();
    _captureRun.Set(false);
  }
  if (_playbackDevice) {
    _playbackDevice->Stop();
    _playbackRun.Set(false);
  }
}

void RtpAudioClient::StopAudioInternal(bool log) {
  StopAudioUntil(log, foundation::CurrentClock().DeadlineAfterMs(kAudioStopLimitMs));
}

void RtpAudioClient::StopAudioUntil(bool log, uint64_t deadline) {
  const auto line = [&](const wchar_t* text) {
    if (log) LogWriteCStr(_log, 2, text);
  };
  // Both loggers within one deadline: a stalled disk delays the stop by that much at most.
  if (!_captureLogger.Stop(deadline)) _writerLeft = true;
  if (!_playbackLogger.Stop(deadline)) _writerLeft = true;
  _rtpIo->Stop();
  line(L"_rtpIo has stopped");
  if (_captureDevice) {
    _captureDevice->Stop();
    line(L"_captureDevice has stopped");
  }
  if (_playbackDevice) {
    _playbackDevice->Stop();
    line(L"_playbackDevice has stopped");
  }
  if (_processor && _echoCancellationActive.load()) {
    _processor->Stop();
    line(L"_audioprocessor has stopped");
  }
  _captureRun.Set(false);
  _playbackRun.Set(false);
}

void RtpAudioClient::Deinit(bool log) {
  const auto line = [&](const wchar_t* text) {
    if (log) LogWriteCStr(_log, 2, text);
  };
  if (_captureDevice) {
    _captureDevice->Deinit();
    line(L"_captureDevice has Deinited");
  }
  if (_playbackDevice) {
    _playbackDevice->Deinit();
    line(L"_playbackDevice has Deinited");
  }
  _rtpIo->Deinit();
  line(L"_rtpIo has Deinited");
}

bool RtpAudioClient::StartCaptureLogger() {
  AudioLogSlotSetup setup{_worker, _audioLogFolder, _audioLogCodec, 0, 0};
  if (_captureDeviceFormat) {
    setup.sampleRate = _captureDeviceFormat->GetSampleFreq();
    setup.channels = _captureDeviceFormat->GetNumChans();
  }
  return _captureLogger.Start(_logCapture, setup);
}

bool RtpAudioClient::StartPlaybackLogger() {
  AudioLogSlotSetup setup{_worker, _audioLogFolder, _audioLogCodec, 0, 0};
  if (_playbackDeviceFormat) {
    setup.sampleRate = _playbackDeviceFormat->GetSampleFreq();
    setup.channels = _playbackDeviceFormat->GetNumChans();
  }
  return _playbackLogger.Start(_logPlayback, setup);
}

void RtpAudioClient::SetCaptureStatusCallback(StatusCallback callback) { _captureStatus.SetCallback(std::move(callback)); }

void RtpAudioClient::SetPlaybackStatusCallback(StatusCallback callback) {
  _playbackStatus.SetCallback(std::move(callback));
}

void RtpAudioClient::SetRtpEventHandler(RtpEventHandler handler) { _rtpEventHandler = std::move(handler); }

void RtpAudioClient::SetPacketPipeManager(std::shared_ptr<Network::PacketPipeManager> pipes) {
  _pipes = std::move(pipes);
}

void RtpAudioClient::SetCaptureGains(std::span<const float> values, bool linear) { _captureGains.Set(values, linear); }

void RtpAudioClient::SetPlaybackGains(std::span<const float> values, bool linear) {
  _playbackGains.Set(values, linear);
}

void RtpAudioClient::DumpStatistics() {
  std::wostringstream text;
  text << L"STATISTICS: RtpAudioClient: RtpIoErrors:";
  if (_rtpIo->DumpStatistics(text) && _log) _log->WriteAlways(text.str());
}

}  // namespace Media
