/*
 * Runs 10 ms frames through a WebRTC audio processing module and copies the capture to the output
 * when the module is absent, refuses a frame or has nothing to do. Configure builds a new module,
 * applies formats, switches and delay, and remembers its failures. Process first asks
 * ShouldBypass, then may renew the module through AutoReset, and lastly calls RunModule or
 * CopyThrough. One mutex covers the settings, the module and the counters; the private helpers
 * expect it to be held and do not lock it themselves.
 */
#include "ingest/audio/processing/engine/audio_processor_engine_webrtc.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "ingest/audio/processing/frames/copy_through.h"
#include "ingest/audio/processing/frames/module_format.h"

namespace Media::AudioProcessing {

namespace {

constexpr int32_t kFrameMs = 10;
constexpr int32_t kCreationFailed = -2;
constexpr int32_t kBadStreamParameterWarning = -13;  // a warning: the frame was processed
constexpr size_t kFailureLineBytes = 512;

ApmStream ToStream(const media::AudioFormat& format) {
  return {static_cast<int32_t>(format.GetSampleFreq()), static_cast<int32_t>(format.GetNumChans())};
}

// Samples per channel in one frame: 48000 Hz gives 480 and 44100 Hz gives 441. A rate that does
// not divide evenly is rounded down, so 22050 Hz gives 220.
size_t FrameSamples(const ApmStream& stream) { return static_cast<size_t>(stream.sampleRate) * kFrameMs / 1000; }

// Digital silence: every sample equals the first, which truncates to 0.
bool IsSilent(const float* plane, size_t frames) {
  // The plane must hold at least one sample, as this read comes before `frames` is looked at. A
  // constant offset below 1 in magnitude also counts as silence: 0.25 throughout is silent, 0.25
  // followed by 0.26 is not.
  const float first = plane[0];
  if (static_cast<int32_t>(first) != 0) return false;
  return std::all_of(plane, plane + frames, [first](float sample) { return sample == first; });
}

}  // namespace

// Whether the log stream is on is asked once, here, so switching it later does not affect an
// existing engine. A failed Configure does not stop the construction: its error is dropped here
// because the failure lines are already in the log, and frames are still passed on.
AudioProcessorEngineWebRTC::AudioProcessorEngineWebRTC(const AudioProcessorSettings& settings, ModuleMaker makeModule)
    : _name(L"WebRTC_APM_" + settings.name),
      _prefix(_name + L": "),
      _log(GetEnvironmentDebugLog()),
      _logStream(_log != nullptr && _log->IsLogEnabled(L"AudioProcessor")),
      _makeModule(std::move(makeModule)),
      _duration(L"STATISTICS: " + _name + L".Dur (mks)") {
  // The factor turns counter ticks into microseconds: at 10,000,000 ticks per second it is 0.1, so
  // 50 ticks count as 5.
  _duration.Setup(1, 1'000'000.0 / static_cast<double>(GetPerfFrequency()));
  (void)Configure(settings).MarkHandled();
}

AudioProcessorEngineWebRTC::~AudioProcessorEngineWebRTC() = default;

// Not const, because it remembers which notes it has logged; each of the two appears once per
// engine however often Configure runs.
ApmSwitches AudioProcessorEngineWebRTC::ToSwitches(const AudioProcessorSettings& settings) {
  ApmSwitches switches;
  // The echo canceller filters low frequencies out of the capture as it runs.
  switches.echoCancellation = settings.echoCanceller && !settings.mobileMode;
  // Mobile mode picks one of the two echo components, so they are not both on.
  switches.echoControlMobile = settings.echoCanceller && settings.mobileMode;
  switches.highPassFilter = settings.highPassFilter || settings.echoCanceller;
  switches.noiseSuppression = settings.noiseSuppression;
  switches.noiseSuppressionLevel = settings.noiseSuppressionLevel;
  switches.transientSuppression = settings.transientSuppression;
  switches.adaptiveDigitalGain = settings.gainController2;
  if (settings.gainController2 && !_gainControllerNoted) {
    _gainControllerNoted = true;
    LogWrite(_log, 1, _prefix + L"Gain controller 2 runs as the module's adaptive digital gain control, its nearest equivalent.");
  }
  // Sets no switch. HasProcessing still counts this setting, so with it alone on the frames go
  // through the module.
  if (settings.residualEchoDetector && !_echoDetectorNoted) {
    _echoDetectorNoted = true;
    LogWrite(_log, 1, _prefix + L"Residual echo detector is not available in this audio processing module.");
  }
  return switches;
}

// Goes on after a refusal, so one bad component or format does not switch off the rest. The result
// carries the first error met; the log gets a line for each failure.
ErrInfo AudioProcessorEngineWebRTC::Configure(const AudioProcessorSettings& settings) {
  ErrInfo result = ERR_INFO("Media::AudioProcessing::AudioProcessorEngineWebRTC::Configure");
  std::lock_guard lock(_mutex);
  // Stored before anything can fail, because CopyThrough needs the new channel counts and rates
  // even when there is no module.
  _settings = settings;
  // The far end and the output as the processor's frames hold them.
  _streams = {ToStream(settings.captureFormat), ToStream(ModuleFormat(settings.outputFormat, settings.captureFormat)),
              ToStream(ModuleFormat(settings.renderFormat, settings.captureFormat))};
  // The limit is counted in frames: 1000 ms gives 100.
  _silenceLimitFrames = settings.silenceBypassDelayMs / kFrameMs;
  _silentFrames = 0;
  const ApmSwitches switches = ToSwitches(settings);
  std::vector<std::wstring> failures;
  // A fresh module: a component that one has switched on before at another rate would no longer
  // be checked against the new one.
  _module = _makeModule ? _makeModule() : nullptr;
  // Without a module there is nothing to initialise or switch, and Process copies frames through
  // until a later Configure succeeds in making one.
  if (!_module) {
    failures.push_back(CreationFailure());
    ReportFailures(std::move(failures));
    return result.SetText(std::wstring(ApmErrorText(kCreationFailed)));
  }
  const int32_t initialised = _module->Initialize(_streams);
  if (initialised < 0) {
    result.SetText(std::wstring(ApmErrorText(initialised)));
    failures.push_back(
        _prefix +
        FormatWString(L"Cannot initialise the audio processing module for a capture of %d Hz x %d channels into "
                      L"%d channels and a far end of %d Hz x %d channels: %ls. The components are switched as asked; "
                      L"the frames it refuses pass unprocessed.",
                      _streams.captureInput.sampleRate, _streams.captureInput.channels,
                      _streams.captureOutput.channels, _streams.renderInput.sampleRate,
                      _streams.renderInput.channels, result.GetErrorText().c_str()));
  }
  // A component that refuses (the mobile echo control above 16 kHz) stays off; the others run.
  const ApmRefusal refusal = _module->Apply(switches);
  if (refusal.result < 0) {
    // An error from Initialize is kept, since a refused component may just follow from it.
    if (result.IsOk()) result.SetText(std::wstring(ApmErrorText(refusal.result)));
    failures.push_back(_prefix + FormatWString(L"%ls is off: %ls at %d Hz.", refusal.component,
                                               std::wstring(ApmErrorText(refusal.result)).c_str(),
                                               _streams.captureInput.sampleRate));
  }
  const int32_t delayed = _module->SetStreamDelayMs(settings.streamDelayMs);
  // Read back rather than taken from the settings, since the module may use another value than the
  // one asked for. That is logged but not returned as an error.
  _currentDelayMs = _module->GetStreamDelayMs();
  if (delayed < 0) {
    failures.push_back(_prefix + FormatWString(L"Stream delay of %d ms is beyond the module's 0 to 500 ms: it uses %d ms.",
                                               settings.streamDelayMs, _currentDelayMs));
  }
  // The auto-reset interval starts anew with the fresh module.
  _lastResetTicks = foundation::CurrentClock().PerfCounter();
  ReportFailures(std::move(failures));
  return result;
}

// Configure and AutoReset share this exact text, which lets ReportFailures recognise a repeat.
std::wstring AudioProcessorEngineWebRTC::CreationFailure() const {
  return _prefix + L"Cannot make the audio processing module: " + std::wstring(ApmErrorText(kCreationFailed)) +
         L". The audio passes unprocessed.";
}

// Logs the lines that the previous report did not contain, then remembers the new set. Reports of
// {A}, {A, B}, {} and {A} log A, then B, then nothing, then A again: a failure that went away is
// news when it returns.
void AudioProcessorEngineWebRTC::ReportFailures(std::vector<std::wstring> failures) {
  for (const std::wstring& line : failures) {
    if (std::find(_failures.begin(), _failures.end(), line) == _failures.end()) LogWrite(_log, 0, line);
  }
  _failures = std::move(failures);
}

// Gives 0 when there is no module, which cannot be told from a real delay of 0.
int32_t AudioProcessorEngineWebRTC::GetStreamDelayMs() const {
  std::lock_guard lock(_mutex);
  return _module ? _module->GetStreamDelayMs() : 0;
}

std::optional<ApmEchoMetrics> AudioProcessorEngineWebRTC::GetEchoMetrics() const {
  std::lock_guard lock(_mutex);
  return _module ? _module->GetEchoMetrics() : std::nullopt;
}

void AudioProcessorEngineWebRTC::Process(const float* const* capture, const float* const* render,
                                         float* const* output) {
  std::lock_guard lock(_mutex);
  // With no capture or output channels the output planes are left untouched.
  if (_streams.captureInput.channels <= 0 || _streams.captureOutput.channels <= 0) return;
  const uint64_t start = _logStream ? GetPerfCounter() : 0;
  // When this returns true, the output has already been written.
  if (!ShouldBypass(capture, output)) {
    if (_settings.autoResetIntervalS > 0) {
      const uint64_t now = foundation::CurrentClock().PerfCounter();
      // The division drops fractions and the comparison is strict: with an interval of 60, a frame
      // at 60.9 s counts as 60 and does nothing, and the reset comes from 61 s on. Bypassed frames
      // do not get here, so a reset that falls due in silence waits for the next processed frame.
      if ((now - _lastResetTicks) / foundation::kTicksPerSecond > static_cast<uint64_t>(_settings.autoResetIntervalS)) {
        AutoReset();
        _lastResetTicks = now;
      }
    }
    if (_module) {
      RunModule(capture, render, output);
    } else {
      CopyThrough(capture, output);
    }
  }
  if (_logStream) {
    // Bypassed frames are timed too, so long silence lowers the average.
    _duration.AddStep(static_cast<int64_t>(start), static_cast<int64_t>(GetPerfCounter()));
    if (_minute.IsNewPeriod()) _duration.LogAndReset();
  }
}

// The delay is set again before every frame, which also gives a module made by AutoReset its
// value.
void AudioProcessorEngineWebRTC::RunModule(const float* const* capture, const float* const* render,
                                           float* const* output) {
  (void)_module->SetStreamDelayMs(_currentDelayMs);
  if (_streams.renderInput.channels > 0) {
    // The far end goes in before the capture, so the echo canceller knows what was played when it
    // looks for its echo. A failure here is logged and the capture is processed all the same.
    const int32_t filtered = _module->AnalyzeRender(render);
    if (filtered < 0) LogFailure(L"Failed to filter the audio: ", filtered);
  }
  const int32_t processed = _module->ProcessCapture(capture, output);
  if (processed < 0) {
    LogFailure(L"Failed to process the audio: ", processed);
    // A frame the module refused still goes out, unprocessed.
    if (processed != kBadStreamParameterWarning) CopyThrough(capture, output);
  }
  // The module may have changed the delay during the frame; the next frame starts from its value.
  _currentDelayMs = _module->GetStreamDelayMs();
}

// Does more than test: it counts silent frames and, when it returns true, has copied the capture
// to the output.
bool AudioProcessorEngineWebRTC::ShouldBypass(const float* const* capture, float* const* output) {
  if (!_settings.HasProcessing()) {
    CopyThrough(capture, output);
    return true;
  }
  if (!_settings.bypassOnSilence) return false;
  // Every channel must be silent: one unused channel of a stereo capture stops nothing.
  const size_t frames = FrameSamples(_streams.captureInput);
  for (int32_t c = 0; c < _streams.captureInput.channels; ++c) {
    if (!IsSilent(capture[c], frames)) {
      _silentFrames = 0;
      return false;
    }
  }
  // With a limit of 100 the first 100 silent frames still go through the module, and the 101st is
  // the first to be copied. One frame with sound sets the count back to 0. A limit of 0 bypasses
  // from the first silent frame.
  if (++_silentFrames <= _silenceLimitFrames) return false;
  CopyThrough(capture, output);
  return true;
}

// Copies the shorter of the two frame lengths, so neither side is overrun: 480 samples in and 441
// out copy 441.
void AudioProcessorEngineWebRTC::CopyThrough(const float* const* capture, float* const* output) const {
  CopyThroughPlanes(capture, static_cast<uint32_t>(_streams.captureInput.channels), output,
                    static_cast<uint32_t>(_streams.captureOutput.channels),
                    std::min(FrameSamples(_streams.captureInput), FrameSamples(_streams.captureOutput)));
}

// Replaces the module to clear what it has learned, keeping formats and switches. Once a module
// could not be made, further resets return early and the next Configure is what tries again.
void AudioProcessorEngineWebRTC::AutoReset() {
  if (_logStream) LogWrite(_log, 3, _prefix + L"AEC Monitor: Triggering AUTO-RESET.");
  if (!_module) return;
  // Has to be read before the old module is destroyed on the next line.
  const ApmSwitches saved = _module->Applied();
  _module.reset();
  _module = _makeModule ? _makeModule() : nullptr;
  // A component that refuses again is the one Configure reported; without a module the frames
  // pass through.
  if (!_module) {
    // Starts from the known failures, so they stay remembered and are not logged again; the
    // creation failure is added to them.
    std::vector<std::wstring> failures = _failures;
    failures.push_back(CreationFailure());
    ReportFailures(std::move(failures));
    return;
  }
  (void)_module->Initialize(_streams);
  (void)_module->Apply(saved);
}

// Bypasses ReportFailures, so a failure that lasts is logged for every frame while the stream is
// on.
void AudioProcessorEngineWebRTC::LogFailure(const wchar_t* what, int32_t result) const {
  if (!_logStream || !_log) return;
  // In fixed storage: a frame's failure is told on the thread that processes the audio.
  char buffer[kFailureLineBytes];
  FixedText line(buffer, sizeof buffer);
  line.Append(std::wstring_view(_prefix));
  line.Append(std::wstring_view(what));
  line.Append(ApmErrorText(result));
  line.Append(".");
  _log->Write(line.View(), 0);
}

}  // namespace Media::AudioProcessing
