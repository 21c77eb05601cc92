#include "ingest/audio/ingest_audio_controller.h"

#include "foundation/format.h"
#include "ingest/brain/ingest_brain.h"
#include "links/packet_pipe_manager.h"

namespace QorIngest {

IngestAudioController::IngestAudioController(IngestBrain* brain, std::shared_ptr<Network::PacketPipeManager> pipes)
    : Core::Controller<IngestBrain, ControllerId>(brain, ControllerId::Audio),
      _pipes(std::move(pipes)),
      _client(std::make_unique<Media::RtpAudioClient>()) {}

void IngestAudioController::Deinit() {
  LogWriteCStr(_brain->GetDebugLog(), 1, L"IngestAudioController: Deinit");
}

}  // namespace QorIngest
