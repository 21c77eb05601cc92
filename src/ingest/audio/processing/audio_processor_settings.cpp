/*
 * Holds the field-by-field rules of the settings: what counts as processing, what a caller may
 * overwrite and what makes two settings equal.
 */
#include "ingest/audio/processing/audio_processor_settings.h"

namespace Media::AudioProcessing {

// The high-pass filter is left out on purpose of the test: with it as the one switch on, this
// returns false and the WebRTC engine copies the frames through unfiltered.
bool AudioProcessorSettings::HasProcessing() const noexcept {
  return residualEchoDetector || echoCanceller || noiseSuppression || gainController2 || transientSuppression;
}

// The auto-reset interval, bypassOnSilence and skipWhenBusy also keep their values here.
void AudioProcessorSettings::AssignCallerPart(const AudioProcessorSettings& caller) {
  captureFormat = caller.captureFormat;
  renderFormat = caller.renderFormat;
  streamDelayMs = caller.streamDelayMs;
  highPassFilter = caller.highPassFilter;
  residualEchoDetector = caller.residualEchoDetector;
  echoCanceller = caller.echoCanceller;
  mobileMode = caller.mobileMode;
  noiseSuppression = caller.noiseSuppression;
  noiseSuppressionLevel = caller.noiseSuppressionLevel;
  gainController2 = caller.gainController2;
  transientSuppression = caller.transientSuppression;
  silenceBypassDelayMs = caller.silenceBypassDelayMs;
}

// Written out by hand, so a new field takes no part until it is added. Settings that differ just
// in skipWhenBusy compare equal.
bool AudioProcessorSettings::operator==(const AudioProcessorSettings& other) const noexcept {
  return captureFormat == other.captureFormat && renderFormat == other.renderFormat &&
         outputFormat == other.outputFormat && streamDelayMs == other.streamDelayMs &&
         autoResetIntervalS == other.autoResetIntervalS && highPassFilter == other.highPassFilter &&
         residualEchoDetector == other.residualEchoDetector && echoCanceller == other.echoCanceller &&
         mobileMode == other.mobileMode && noiseSuppression == other.noiseSuppression &&
         gainController2 == other.gainController2 && transientSuppression == other.transientSuppression &&
         bypassOnSilence == other.bypassOnSilence && noiseSuppressionLevel == other.noiseSuppressionLevel &&
         silenceBypassDelayMs == other.silenceBypassDelayMs;
}

}  // namespace Media::AudioProcessing
