#pragma once
// What an audio processor (echo cancellation and the clean-up around it) is made and configured
// with. The RTP audio client holds these and hands them to the processor it creates.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/text/enum_name_table.h"
#include "media/audio_format.h"

namespace os {
class BackgroundWorker;
}

namespace Media::AudioProcessing {

enum class NoiseSuppressionLevel : int32_t { Low = 0, Moderate = 1, High = 2, VeryHigh = 3 };
// Async: frames are processed on the background worker and come out one frame plus the first
// buffer (rounded up to whole frames) late, two frames for buffers of up to 10 ms; Sync: in the
// caller's thread, one frame late.
enum class ProcessorMode : int32_t { Async = 0, Sync = 1 };
// None and Bypass make no engine: the processor copies the audio through.
enum class EngineType : int32_t { None = 0, Bypass = 1, WebRTC3 = 2 };

inline constexpr auto kNoiseSuppressionLevelNames = MakeEnumNameTable<NoiseSuppressionLevel>({
    {NoiseSuppressionLevel::Low, L"Low"},
    {NoiseSuppressionLevel::Moderate, L"Moderate"},
    {NoiseSuppressionLevel::High, L"High"},
    {NoiseSuppressionLevel::VeryHigh, L"VeryHigh"},
});

inline constexpr auto kProcessorModeNames = MakeEnumNameTable<ProcessorMode>({
    {ProcessorMode::Async, L"Async"},
    {ProcessorMode::Sync, L"Sync"},
});

inline constexpr auto kEngineTypeNames = MakeEnumNameTable<EngineType>({
    {EngineType::WebRTC3, L"WebRTC3"},
    {EngineType::Bypass, L"Bypass"},
    {EngineType::None, L"None"},
});

struct AudioProcessorSettings {
  std::wstring name;  // appended to "WebRTC_APM_" to name the engine in log lines
  media::AudioFormat captureFormat;
  media::AudioFormat renderFormat;
  media::AudioFormat outputFormat;
  int32_t frameLengthMs = 10;
  int32_t streamDelayMs = 10;
  int32_t autoResetIntervalS = 0;  // 0 = the engine is never reset on its own
  bool highPassFilter = false;
  bool residualEchoDetector = true;
  bool echoCanceller = true;
  bool mobileMode = false;
  bool noiseSuppression = false;
  NoiseSuppressionLevel noiseSuppressionLevel = NoiseSuppressionLevel::Low;
  bool gainController2 = false;
  bool transientSuppression = false;
  bool bypassOnSilence = true;
  int32_t silenceBypassDelayMs = 1000;
  std::shared_ptr<os::BackgroundWorker> backgroundWorker;
  ProcessorMode mode = ProcessorMode::Async;
  bool skipWhenBusy = true;
  EngineType engineType = EngineType::WebRTC3;

  // Whether any of the five switches that make the processor change the audio is on: residual
  // echo detector, echo canceller, noise suppression, gain controller 2, transient suppression.
  bool HasProcessing() const noexcept;

  // Takes what a caller decides: the capture and render formats, the stream delay, the seven
  // switches from high-pass filter to transient suppression, the noise suppression level and the
  // silence bypass delay. Name, output format, frame length, worker, mode and engine stay.
  void AssignCallerPart(const AudioProcessorSettings& caller);

  // Formats, stream delay, auto-reset interval, the eight switches from high-pass filter to
  // bypass on silence, the noise suppression level and the silence bypass delay; the frame
  // length, name, worker, mode and engine do not count.
  bool operator==(const AudioProcessorSettings& other) const noexcept;
};

}  // namespace Media::AudioProcessing
