#pragma once
// The ingest's brain: the core brain with the socket service loop of the server links, the
// registry of packet pipes, the ingest's configuration and the two controllers (server
// messages, audio). Init makes sure a valid "IngestConfig" is stored and carries the running
// build's version; every minute the metrics go to the active server.
//
// Threads: as Core::BaseBrain. GetConfig and GetConfigData are for the brain thread (the
// configuration changes only in Init and Deinit); ReadIngestConfig may be called from any thread.

#include <memory>
#include <string>

#include "brain/base_brain.h"
#include "ingest/audio/client/rtp_audio_client_factory.h"
#include "ingest/records/ingest_config.h"
#include "ingest/server/server_links_factory.h"

namespace Network {
class INetManager;
class PacketPipeManager;
}  // namespace Network

namespace QorIngest {

class IngestBrain : public Core::BaseBrain {
 public:
  // `links` makes the server controller's links client (by default the double-server client);
  // empty: the controller has no links. `audio` makes the audio controller's RTP audio client;
  // empty: the real one.
  explicit IngestBrain(const Core::BrainInitParams& params,
                       ServerLinksFactory links = &Redundancy::IJsonDoubleServerClient::Create,
                       RtpAudioClientFactory audio = {});
  ~IngestBrain() override;

  // Core Init, then the configuration, the controllers and the minute handler.
  ErrInfo Init() override;
  ErrInfo Start() override;
  // Deinitialises the audio controller on the brain thread, then stops the core brain.
  void Stop() override;
  void Deinit() override;

  // The brain's own copy of the configuration taken at Init; empty before Init and after Deinit.
  std::shared_ptr<const IngestConfigValue> GetConfig() const { return _config; }
  // The record of that copy, without a new reference; null while there is none.
  const IngestConfig* GetConfigData() const { return _config.get(); }
  // The value stored under "IngestConfig" now, read through the storage proxy; empty when none.
  std::shared_ptr<const IngestConfigValue> ReadIngestConfig() const;

  // The socket service loop "Ingest" of the server links.
  const std::shared_ptr<Network::INetManager>& GetNetManager() const { return _netManager; }
  const std::shared_ptr<Network::PacketPipeManager>& GetPacketPipeManager() const { return _pipes; }
  const std::wstring& GetHostDnsName() const { return _hostName; }
  const std::wstring& GetSamUserName() const { return _userName; }
  // User and host joined by '@': the identity the server links log in with.
  const std::wstring& GetUserAtHost() const { return _userAtHost; }

 private:
  // Takes the stored configuration, or creates and stores a default one when there is none or
  // its Id is empty, and stamps the running version into it. "Invalid config" only when no
  // configuration value can be made.
  ErrInfo _SetConfig();
  void StoreConfig();
  // Brain thread: deinitialises the first audio controller in id order.
  void DeinitAudioController();
  void Log(const wchar_t* verb) const;

  const std::wstring _logPrefix;
  std::shared_ptr<Network::INetManager> _netManager;
  std::shared_ptr<Network::PacketPipeManager> _pipes;
  std::shared_ptr<IngestConfigValue> _config;
  std::wstring _hostName;
  std::wstring _userName;
  std::wstring _userAtHost;
  const ServerLinksFactory _linksFactory;
  const RtpAudioClientFactory _audioClientFactory;
};

}  // namespace QorIngest
