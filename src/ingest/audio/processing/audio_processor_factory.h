#pragma once
// Where processors and their engines come from.

#include <memory>

#include "ingest/audio/processing/audio_processor.h"
#include "ingest/audio/processing/engine/audio_processor_engine.h"

namespace Media::AudioProcessing {

// Mode Sync gives the synchronous processor, any other mode the asynchronous one.
std::unique_ptr<IAudioProcessor> CreateProcessor(const AudioProcessorSettings& settings);
// The same around `engine` instead of the settings' engine type (null: the audio is copied
// through); the engine is configured as the processor is.
std::unique_ptr<IAudioProcessor> CreateProcessorWith(const AudioProcessorSettings& settings,
                                                     std::unique_ptr<IAudioProcessorEngine> engine);
// WebRTC3 gives the engine on the audio processing module; None and Bypass give none (the
// processors then copy the audio through).
std::unique_ptr<IAudioProcessorEngine> CreateEngine(EngineType type, const AudioProcessorSettings& settings);

}  // namespace Media::AudioProcessing
