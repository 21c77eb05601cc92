#pragma once
// Controller 2 of the ingest brain: owns the RTP audio client, configures it at brain start
// from the stored configuration, user preferences and debug switches, and follows the state
// record "IngestStateInfo" that the server message controller stores: when the parts that shape
// the RTP stream change it resets the client with fresh parameters (or stops the audio when the
// active server has no RTP port), spaced by a second or more (RtpRestartPacer); when only the
// gains change it passes them on. The client's status and RTP input reports become brain events
// 23, 24 and 8.
//
// Threads: Setup, Deinit and the state listener on the brain thread; Cleanup and the destructor
// on the thread that stops the brain, after the brain thread has ended. The client's reports
// may come from any thread and only post events.

#include <memory>
#include <string>
#include <vector>

#include "brain/base_controller.h"
#include "ingest/audio/client/rtp_audio_client_factory.h"
#include "ingest/audio/client/rtp_audio_client_interface.h"
#include "ingest/audio/rtp_restart_pacer.h"
#include "ingest/brain/controller_id.h"
#include "ingest/records/ingest_state_info.h"
#include "storage/key_storage_interface.h"

class IDebugLog;

namespace Network {
class PacketPipeManager;
}

namespace QorIngest {

class IngestBrain;

class IngestAudioController final : public Core::Controller<IngestBrain, ControllerId> {
 public:
  // `makeClient` empty: the real client on the brain's metrics registry.
  IngestAudioController(IngestBrain* brain, std::shared_ptr<Network::PacketPipeManager> pipes,
                        const RtpAudioClientFactory& makeClient = {});
  // Stops the client's audio, then releases the client and the storage subscription.
  ~IngestAudioController() override;

  // Subscribes to "IngestStateInfo" and hands the client its set-up: loop-back, audio logs,
  // channel ranges, custom formats, devices and queue lengths. The client gets its first RTP
  // parameters from the first stored state.
  void Setup() override;
  // Stops the client's audio and releases the storage subscription.
  void Cleanup() override;
  // From the brain's Stop, on the brain thread: stops and deinitialises the client.
  void Deinit();

  // Builds the RTP parameters for `state` and resets the client with them, or stops its audio
  // when the active server has no RTP port.
  void ApplyRtpState(const IngestStateInfo& state);

  Media::IRtpAudioClient& GetRtpAudioClient() { return *_client; }
  // Whether a state waits for the spacing since the last re-apply to be up (brain thread).
  bool IsRestartWaiting() const { return _restarts.IsWaiting(); }

 private:
  void OnStorageChanged(const std::vector<Storage::NotifyStruct>& changes);
  void Log(const std::wstring& text) const;

  const std::shared_ptr<IDebugLog> _log;
  const std::wstring _prefix;
  std::unique_ptr<Media::IRtpAudioClient> _client;
  std::shared_ptr<Network::PacketPipeManager> _pipes;
  // Spaces the re-applies of the states a flapping server stores.
  RtpRestartPacer _restarts;
};

}  // namespace QorIngest
