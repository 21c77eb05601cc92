#pragma once
// The engine on the WebRTC audio processing module (webrtc-audio-processing 0.3): it maps the
// settings onto the module's components, hands each frame's far end and capture to it with the
// stream delay, passes frames through unprocessed when nothing is switched on or the capture has
// been digital silence for longer than the silence bypass delay, and rebuilds the module every
// auto-reset interval. It logs as "WebRTC_APM_<name>: " and, while the log stream
// "AudioProcessor" is on, measures every frame and writes the frames' failures. What leaves
// processing off or changed (a module that cannot be made, an initialisation or a component the
// module refuses, a clamped stream delay) is written once, whatever the log stream, until a
// configuration is free of it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/statistics/interval_statistic.h"
#include "foundation/statistics/minute_period.h"
#include "ingest/audio/processing/engine/audio_processor_engine.h"
#include "ingest/audio/processing/engine/webrtc_apm_module.h"

class IDebugLog;

namespace Media::AudioProcessing {

class AudioProcessorEngineWebRTC final : public IAudioProcessorEngine {
 public:
  // Where the modules come from (ApmModule::Create; tests hand in others).
  using ModuleMaker = std::function<std::unique_ptr<ApmModule>()>;

  // Configures itself (the result is dropped).
  explicit AudioProcessorEngineWebRTC(const AudioProcessorSettings& settings,
                                      ModuleMaker makeModule = ApmModule::Create);
  ~AudioProcessorEngineWebRTC() override;

  // Builds a new module, initialises it with the three stream descriptions, switches its
  // components (also when the initialisation failed: frames the module refuses then pass
  // through) and sets the stream delay; the module's error text when it cannot be made, or the
  // initialisation or a component refuses.
  ErrInfo Configure(const AudioProcessorSettings& settings) override;
  void Process(const float* const* capture, const float* const* render, float* const* output) override;
  IntervalStatistic* GetStatistic() override { return &_duration; }

  // The stream delay as the module reads it back.
  int32_t GetStreamDelayMs() const;
  // The echo canceller's own figures; none while it does not run.
  std::optional<ApmEchoMetrics> GetEchoMetrics() const;

 private:
  // Copies the frame through when nothing is switched on, or when every capture channel has been
  // digital silence for more frames than the limit; true when it did.
  bool ShouldBypass(const float* const* capture, float* const* output);
  void CopyThrough(const float* const* capture, float* const* output) const;
  // The stream delay, the far end and the capture through the module.
  void RunModule(const float* const* capture, const float* const* render, float* const* output);
  // A new module, initialised with the current streams and given the old one's switches.
  void AutoReset();
  // The settings in the module's terms; the notes on what 0.3 lacks go to the log once.
  ApmSwitches ToSwitches(const AudioProcessorSettings& settings);
  void LogFailure(const wchar_t* what, int32_t result) const;
  // Writes the lines of `failures` that the last configuration did not have; they become the
  // lines written.
  void ReportFailures(std::vector<std::wstring> failures);
  std::wstring CreationFailure() const;

  const std::wstring _name;
  const std::wstring _prefix;
  const std::shared_ptr<IDebugLog> _log;
  const bool _logStream;
  const ModuleMaker _makeModule;

  mutable std::mutex _mutex;
  AudioProcessorSettings _settings;
  ApmStreams _streams;
  std::unique_ptr<ApmModule> _module;
  int32_t _currentDelayMs = 0;
  uint64_t _lastResetTicks = 0;  // the last configure or reset, on the clock in force
  int64_t _silenceLimitFrames = 0;
  int64_t _silentFrames = 0;
  bool _gainControllerNoted = false;
  bool _echoDetectorNoted = false;
  std::vector<std::wstring> _failures;  // the failure lines written for the present configuration

  IntervalStatistic _duration;
  MinutePeriod _minute{1};
};

}  // namespace Media::AudioProcessing
