#pragma once
// Controller 2 of the ingest brain: the audio path between the devices and the RTP streams of
// the active server. It stands in until the audio path is built: its RTP audio client holds no
// streams, and its Setup only makes sure the user preferences and debug switches are stored.
// Brain thread.

#include <memory>

#include "brain/base_controller.h"
#include "ingest/audio/rtp_audio_client.h"
#include "ingest/brain/controller_id.h"

namespace Network {
class PacketPipeManager;
}

namespace QorIngest {

class IngestBrain;

class IngestAudioController final : public Core::Controller<IngestBrain, ControllerId> {
 public:
  IngestAudioController(IngestBrain* brain, std::shared_ptr<Network::PacketPipeManager> pipes);

  // Stores the default "IngestUserPreferences" and "IngestDebugData" when they are missing.
  void Setup() override;
  // Writes "IngestAudioController: Deinit" and stops the audio path (the client has no
  // streams to stop yet).
  void Deinit();

  Media::RtpAudioClient& GetRtpAudioClient() { return *_client; }

 private:
  std::shared_ptr<Network::PacketPipeManager> _pipes;
  std::unique_ptr<Media::RtpAudioClient> _client;
};

}  // namespace QorIngest
