/*
 * Turns settings into a processor with its engine inside: the mode picks the processor and the
 * engine type picks the engine, independently of each other.
 */
#include "ingest/audio/processing/audio_processor_factory.h"

#include "ingest/audio/processing/engine/audio_processor_engine_webrtc.h"
#include "ingest/audio/processing/processors/audio_processor_async.h"
#include "ingest/audio/processing/processors/audio_processor_sync.h"

namespace Media::AudioProcessing {

// The engine configures itself from the same settings while it is being made.
std::unique_ptr<IAudioProcessor> CreateProcessor(const AudioProcessorSettings& settings) {
  return CreateProcessorWith(settings, CreateEngine(settings.engineType, settings));
}

// The processor takes over ownership of the engine, and a null engine is passed on as it is.
std::unique_ptr<IAudioProcessor> CreateProcessorWith(const AudioProcessorSettings& settings,
                                                     std::unique_ptr<IAudioProcessorEngine> engine) {
  if (settings.mode == ProcessorMode::Sync) return std::make_unique<AudioProcessorSync>(settings, std::move(engine));
  return std::make_unique<AudioProcessorAsync>(settings, std::move(engine));
}

std::unique_ptr<IAudioProcessorEngine> CreateEngine(EngineType type, const AudioProcessorSettings& settings) {
  if (type == EngineType::WebRTC3) return std::make_unique<AudioProcessorEngineWebRTC>(settings);
  return nullptr;
}

}  // namespace Media::AudioProcessing
