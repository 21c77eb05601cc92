/*
 * Brings the ingest's brain up and down around the core brain. Init settles the configuration
 * before it builds the two controllers, hands them to the base class and keeps plain pointers to
 * them for the minute handler. The configuration is a private copy, written back to storage when
 * it is created or its version stamp changes. Teardown runs the other way: audio first, then the
 * core, and the configuration last.
 */
#include "ingest/brain/ingest_brain.h"

#include "brain/brain_events.h"
#include "foundation/host/host_identity.h"
#include "foundation/text/format.h"
#include "ingest/audio/ingest_audio_controller.h"
#include "ingest/brain/running_version.h"
#include "ingest/server/ingest_server_message_controller.h"
#include "links/packet_pipe_manager.h"
#include "net/loop/net_manager_interface.h"
#include "storage/operation_info.h"
#include "storage/typed_value.h"

namespace QorIngest {

namespace {
// Copied during static initialisation from a view defined in another source file. That view must
// stay constant-initialised, or this copy could be taken before the view is set.
const std::wstring kConfigKey(IngestConfigTypeId);
}

IngestBrain::IngestBrain(const Core::BrainInitParams& params, ServerLinksFactory links, RtpAudioClientFactory audio)
    : Core::BaseBrain(params),
      _logPrefix(L"IngestBrain: "),
      _netManager(Network::INetManager::Create(L"Ingest", true, 0, false)),
      _hostName(::GetHostDnsName()),
      _userName(::GetSamUserName()),
      _userAtHost(::GetUserAtHost()),
      _linksFactory(std::move(links)),
      _audioClientFactory(std::move(audio)) {
  Log(L"Create");
  _pipes = std::make_shared<Network::PacketPipeManager>();
}

IngestBrain::~IngestBrain() { Log(L"Destroy"); }

void IngestBrain::Log(const wchar_t* verb) const { LogWrite(GetDebugLog(), 1, _logPrefix + verb); }

// Each step returns at its first failure, so no ingest controller is registered without a valid
// configuration.
ErrInfo IngestBrain::Init() {
  Log(L"Init begin");
  ErrInfo result = Core::BaseBrain::Init();
  if (!result.IsOk()) return result;
  result = _SetConfig();
  if (!result.IsOk()) return result;

  auto server = std::make_unique<IngestServerMessageController>(this, _netManager.get(), _linksFactory);
  auto audio = std::make_unique<IngestAudioController>(this, _pipes, _audioClientFactory);
  // Both pointers are taken before the moves below empty the unique_ptrs. The minute handler uses
  // them, so the registered controllers must outlive its calls.
  IngestServerMessageController* serverController = server.get();
  Media::IRtpAudioClient* audioClient = &audio->GetRtpAudioClient();
  RegisterController(std::move(server));
  RegisterController(std::move(audio));

  // Runs after the core brain's own minute handlers, which were subscribed first.
  Subscribe(Core::ToEventId(Core::BrainEventId::NewMinute), [this, serverController, audioClient](const Sync::Event&) {
    serverController->SendMetrics(GetMetricsRegistry().Collect());
    audioClient->DumpStatistics();
  });
  Log(L"Init OK");
  return ERR_INFO("QorIngest::IngestBrain::Init");
}

ErrInfo IngestBrain::Start() {
  Log(L"Start");
  return Core::BaseBrain::Start();
}

void IngestBrain::Stop() {
  Log(L"Stop");
  // The audio path stops while the brain thread still runs, before any controller's Cleanup.
  DoVoidFuncSync([this] { DeinitAudioController(); });
  Core::BaseBrain::Stop();
}

void IngestBrain::Deinit() {
  Log(L"Deinit");
  Core::BaseBrain::Deinit();
  // Dropped after the core's Deinit, so code running in it can still read the configuration;
  // holders of the shared pointer keep the value alive.
  _config.reset();
}

std::shared_ptr<const IngestConfigValue> IngestBrain::ReadIngestConfig() const {
  return Storage::GetTypedValue<IngestConfigValue>(*GetStorageProxy(), kConfigKey);
}

// Does nothing when no audio controller is registered, as after an Init that failed in _SetConfig.
void IngestBrain::DeinitAudioController() {
  for (const auto& [id, controller] : GetControllers()) {
    if (auto* audio = dynamic_cast<IngestAudioController*>(controller.get())) {
      audio->Deinit();
      return;
    }
  }
}

void IngestBrain::StoreConfig() {
  Storage::SetTypedValue<IngestConfigValue>(*GetKeyStorage(), kConfigKey, _config,
                                            Storage::MakeSystemOperationInfo(L"CreateIngestConfigInfo"));
}

ErrInfo IngestBrain::_SetConfig() {
  const RunningVersion running = MakeRunningVersion();
  std::shared_ptr<const IngestConfigValue> stored =
      Storage::GetTypedValue<IngestConfigValue>(*GetKeyStorage(), kConfigKey);
  _config = Storage::CreateTypedValue<IngestConfigValue>();
  if (_config != nullptr) {
    if (stored != nullptr && !stored->Id.empty()) {
      // The brain's own copy: the stored value is never changed.
      _config->GetRecord() = stored->GetRecord();
      // Stored "v1.0.0" of "Jan  5 2025" against a running "v1.0.0" of "Jan  6 2025" differs in
      // the date, so both texts are stamped and stored; when both match, nothing is written.
      // SourceRevision is not compared. An empty BuildVersion marks a record read in the legacy
      // form, and the stamp makes later reads use the current form.
      if (_config->Version.BuildVersion.empty() || _config->Version.BuildVersion != running.BuildVersion ||
          _config->Version.BuildDate != running.BuildDate) {
        _config->Version.BuildDate = running.BuildDate;
        _config->Version.BuildVersion = running.BuildVersion;
        StoreConfig();
      }
    } else {
      // Gives a fresh Id, which the check below needs, but leaves Version alone. The stamp must
      // precede StoreConfig, since a record without BuildVersion is read back as the legacy form.
      _config->ResetToDefaults();
      _config->Version.BuildVersion = running.BuildVersion;
      _config->Version.BuildDate = running.BuildDate;
      StoreConfig();
    }
  }
  if (_config == nullptr || _config->Id.empty()) {
    _config.reset();
    return ERR_INFO("QorIngest::IngestBrain::_SetConfig").SetText(L"Invalid config");
  }
  return ERR_INFO("QorIngest::IngestBrain::_SetConfig");
}

}  // namespace QorIngest
