// The one file that calls webrtc-audio-processing 0.3.

#include "ingest/audio/processing/engine/webrtc_apm_module.h"

#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "foundation/text/enum_name_table.h"

namespace Media::AudioProcessing {

namespace {

// The keys are the library's own negative result codes. Success, 0, has no row, so ApmErrorText
// finds no text for it.
inline constexpr auto kApmErrorTexts = MakeEnumNameTable<int32_t>({
    {-1, L"Unspecified error"},
    {-2, L"Creation failed"},
    {-3, L"Unsupported component"},
    {-4, L"Unsupported function"},
    {-5, L"Null pointer"},
    {-6, L"Bad parameter"},
    {-7, L"Bad sample rate"},
    {-8, L"Bad data length"},
    {-9, L"Bad number channel"},
    {-10, L"File error"},
    {-11, L"Stream parameter not set"},
    {-12, L"Not enabled"},
    {-13, L"Bad stream parameter warning"},
});

// The library derives the frame length from the rate, 10 ms of it: 48000 gives 480 samples per
// channel.
webrtc::StreamConfig ToConfig(const ApmStream& stream) {
  return webrtc::StreamConfig(stream.sampleRate, stream.channels);
}

// Low and a value outside the enumeration both end at the return below. With no default label, the
// compiler can warn when a level is added and not mapped.
webrtc::NoiseSuppression::Level ToLevel(NoiseSuppressionLevel level) {
  switch (level) {
    case NoiseSuppressionLevel::Moderate:
      return webrtc::NoiseSuppression::kModerate;
    case NoiseSuppressionLevel::High:
      return webrtc::NoiseSuppression::kHigh;
    case NoiseSuppressionLevel::VeryHigh:
      return webrtc::NoiseSuppression::kVeryHigh;
    case NoiseSuppressionLevel::Low:
      break;
  }
  return webrtc::NoiseSuppression::kLow;
}

// The options the module takes as a configuration record: they are set at creation and again
// with every switch. The library takes ownership of each option.
void SetOptions(webrtc::Config& config, bool transientSuppression) {
  // On by default in 0.3, where it takes the gain control over.
  config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
  // The echo canceller's longer filter and its own delay estimate: the nearest 0.3 has to
  // following a delay that the devices do not report exactly.
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  // Transient suppression has no component to enable: this option is its switch, which is why
  // Apply builds the options anew.
  config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(transientSuppression));
}

}  // namespace

// Keeps the library's types out of the header. The streams are stored because the library wants
// their descriptions again with every frame.
struct ApmModule::Impl {
  std::unique_ptr<webrtc::AudioProcessing> module;
  ApmStreams streams;
  ApmSwitches applied;
  // Where the far end's copy goes: the module writes its reverse output, which nothing uses.
  std::vector<float> renderScratch;
  // Points into renderScratch, so it must be rebuilt whenever that vector is assigned anew.
  std::vector<float*> renderScratchPlanes;
};

ApmModule::ApmModule(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
ApmModule::~ApmModule() = default;

// The new module has no streams yet: Initialize must come before the first frame, and transient
// suppression stays off until Apply.
std::unique_ptr<ApmModule> ApmModule::Create() {
  auto impl = std::make_unique<Impl>();
  webrtc::Config options;
  SetOptions(options, false);
  impl->module.reset(webrtc::AudioProcessing::Create(options));
  if (!impl->module) return nullptr;
  // make_unique cannot reach the private constructor, hence the plain new.
  return std::unique_ptr<ApmModule>(new ApmModule(std::move(impl)));
}

// The streams are stored before the library answers, so they stay in place even when it refuses
// them.
int32_t ApmModule::Initialize(const ApmStreams& streams) {
  _impl->streams = streams;
  webrtc::ProcessingConfig config;
  config.input_stream() = ToConfig(streams.captureInput);
  config.output_stream() = ToConfig(streams.captureOutput);
  config.reverse_input_stream() = ToConfig(streams.renderInput);
  config.reverse_output_stream() = ToConfig(streams.renderInput);
  const webrtc::StreamConfig render = ToConfig(streams.renderInput);
  _impl->renderScratch.assign(render.num_samples(), 0.0f);
  _impl->renderScratchPlanes.clear();
  // Planes lie one after another in the scratch: stereo at 48 kHz takes 960 floats, with planes at
  // 0 and 480.
  for (size_t c = 0; c < static_cast<size_t>(render.num_channels()); ++c) {
    _impl->renderScratchPlanes.push_back(_impl->renderScratch.data() + c * render.num_frames());
  }
  return _impl->module->Initialize(config);
}

// Runs through all components whatever they answer. If the mobile echo control gives -7 and a
// later one fails too, the caller gets -7 with "Mobile echo control".
ApmRefusal ApmModule::Apply(const ApmSwitches& switches) {
  webrtc::AudioProcessing& module = *_impl->module;
  ApmRefusal refusal;
  const auto note = [&refusal](const wchar_t* component, int result) {
    if (result < 0 && refusal.result == 0) refusal = {result, component};
  };
  // The full set is passed again, since the library reads an option left out as its default.
  webrtc::Config options;
  SetOptions(options, switches.transientSuppression);
  module.SetExtraOptions(options);

  // The two echo controls exclude each other: both go off before the chosen one comes on.
  webrtc::EchoCancellation& canceller = *module.echo_cancellation();
  webrtc::EchoControlMobile& mobile = *module.echo_control_mobile();
  note(L"Echo canceller", canceller.Enable(false));
  note(L"Mobile echo control", mobile.Enable(false));
  if (switches.echoCancellation) {
    // With drift compensation on, the library would demand a drift figure for every frame.
    note(L"Echo canceller", canceller.enable_drift_compensation(false));
    // GetMetrics returns an error unless the metrics are on, and GetEchoMetrics would then give
    // none.
    note(L"Echo canceller", canceller.enable_metrics(true));
    note(L"Echo canceller", canceller.Enable(true));
  }
  if (switches.echoControlMobile) note(L"Mobile echo control", mobile.Enable(true));

  // From here on Enable is called with false as well, so a component left on by an earlier Apply
  // goes off.
  note(L"High-pass filter", module.high_pass_filter()->Enable(switches.highPassFilter));
  note(L"Noise suppression", module.noise_suppression()->set_level(ToLevel(switches.noiseSuppressionLevel)));
  note(L"Noise suppression", module.noise_suppression()->Enable(switches.noiseSuppression));
  if (switches.adaptiveDigitalGain) {
    note(L"Gain control", module.gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital));
  }
  note(L"Gain control", module.gain_control()->Enable(switches.adaptiveDigitalGain));
  // Records the request, not the outcome: a refused component still shows as asked for.
  _impl->applied = switches;
  return refusal;
}

const ApmSwitches& ApmModule::Applied() const { return _impl->applied; }

// While an echo control runs, the library expects this before each ProcessCapture; without it the
// frame fails with -11.
int32_t ApmModule::SetStreamDelayMs(int32_t ms) { return _impl->module->set_stream_delay_ms(ms); }

int32_t ApmModule::GetStreamDelayMs() const { return _impl->module->stream_delay_ms(); }

// Input and output share one description because Initialize gave both reverse streams the render
// format. The scratch is overwritten with every frame.
int32_t ApmModule::AnalyzeRender(const float* const* planes) {
  const webrtc::StreamConfig render = ToConfig(_impl->streams.renderInput);
  return _impl->module->ProcessReverseStream(planes, render, render, _impl->renderScratchPlanes.data());
}

// Passing the descriptions given to Initialize shows the library no format change, which would
// make it initialise itself again.
int32_t ApmModule::ProcessCapture(const float* const* input, float* const* output) {
  return _impl->module->ProcessStream(input, ToConfig(_impl->streams.captureInput),
                                      ToConfig(_impl->streams.captureOutput), output);
}

std::optional<ApmEchoMetrics> ApmModule::GetEchoMetrics() const {
  webrtc::EchoCancellation& canceller = *_impl->module->echo_cancellation();
  webrtc::EchoCancellation::Metrics metrics;
  if (!canceller.is_enabled() || canceller.GetMetrics(&metrics) != webrtc::AudioProcessing::kNoError) {
    return std::nullopt;
  }
  return ApmEchoMetrics{metrics.echo_return_loss.average, metrics.echo_return_loss_enhancement.average,
                        metrics.residual_echo_return_loss.average, metrics.a_nlp.average};
}

std::wstring_view ApmErrorText(int32_t result) { return kApmErrorTexts.NameOf(result); }

}  // namespace Media::AudioProcessing
