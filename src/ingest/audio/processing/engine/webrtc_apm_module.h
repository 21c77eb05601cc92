#pragma once
// The audio processing module of webrtc-audio-processing 0.3 behind the program's own terms: 10 ms
// float planes, stream descriptions, the components switched on and the echo canceller's
// figures. The library's headers stay in webrtc_apm_module.cpp, the only file that calls it.
// Used by one thread at a time (the engine's lock).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "ingest/audio/processing/audio_processor_settings.h"

namespace Media::AudioProcessing {

// A stream of 10 ms frames: rate and channel count.
struct ApmStream {
  int32_t sampleRate = 0;
  int32_t channels = 0;
};

// The streams the module is initialised with. The far end is only analysed: it gives no output.
struct ApmStreams {
  ApmStream captureInput;
  ApmStream captureOutput;
  ApmStream renderInput;
};

// The module's components as they are switched.
struct ApmSwitches {
  // The echo canceller with its extended filter and delay-agnostic mode, its metrics on.
  bool echoCancellation = false;
  // The mobile echo control instead (16 kHz at most).
  bool echoControlMobile = false;
  bool highPassFilter = false;
  bool noiseSuppression = false;
  NoiseSuppressionLevel noiseSuppressionLevel = NoiseSuppressionLevel::Low;
  bool transientSuppression = false;
  // The gain control in its adaptive digital mode.
  bool adaptiveDigitalGain = false;
};

// The echo canceller's long-term averages, in dB.
struct ApmEchoMetrics {
  int32_t echoReturnLoss = 0;
  int32_t echoReturnLossEnhancement = 0;
  int32_t residualEchoReturnLoss = 0;
  int32_t aNlp = 0;  // before the non-linear processor
};

// The first component that refused to be switched, and the module's result.
struct ApmRefusal {
  int32_t result = 0;  // 0: every component is switched as asked
  const wchar_t* component = L"";
};

class ApmModule {
 public:
  // Result codes are the module's: 0 success, negative an error (ApmErrorText).

  // A new module with the experimental gain control off (the library's default takes the gain
  // control over); null when the library makes none.
  static std::unique_ptr<ApmModule> Create();
  ~ApmModule();
  ApmModule(const ApmModule&) = delete;
  ApmModule& operator=(const ApmModule&) = delete;

  // Sets the stream descriptions every later call uses (allocates).
  int32_t Initialize(const ApmStreams& streams);
  // Switches the components; the first component that refuses (the mobile echo control above
  // 16 kHz: "Bad sample rate"), the others are still switched.
  ApmRefusal Apply(const ApmSwitches& switches);
  // What the last Apply asked for.
  const ApmSwitches& Applied() const;
  // "Bad stream parameter warning" when the module clamps the delay to its 0 to 500 ms.
  int32_t SetStreamDelayMs(int32_t ms);
  int32_t GetStreamDelayMs() const;
  // The far end of one frame, in the render input stream.
  int32_t AnalyzeRender(const float* const* planes);
  // One frame of the capture input stream cleaned into the capture output stream.
  int32_t ProcessCapture(const float* const* input, float* const* output);
  // None unless the echo canceller runs.
  std::optional<ApmEchoMetrics> GetEchoMetrics() const;

 private:
  struct Impl;
  explicit ApmModule(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> _impl;
};

// The text of a module result: empty for 0 and unknown codes.
std::wstring_view ApmErrorText(int32_t result);

}  // namespace Media::AudioProcessing
