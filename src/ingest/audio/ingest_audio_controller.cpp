/*
 * Connects one RTP audio client to the brain: stored records go in as settings, and the client's
 * reports come out as events. Setup configures the client from three records and leaves it without
 * RTP parameters. After that OnStorageChanged compares the old and new state: gains go straight to
 * the client, while a change that needs new parameters goes through _restarts, which calls
 * ApplyRtpState. The destructor, Cleanup and Deinit cancel _restarts before they stop the client;
 * in the other order a waiting state could start the audio again.
 */
#include "ingest/audio/ingest_audio_controller.h"

#include <functional>
#include <utility>

#include "brain/brain_events.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "ingest/audio/audio_events.h"
#include "ingest/audio/client_rtp_params_builder.h"
#include "ingest/audio/client/rtp_audio_client.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_debug_data.h"
#include "ingest/records/user_preferences.h"
#include "links/packet_pipe_manager.h"
#include "storage/operation_info.h"
#include "storage/typed_value.h"

namespace QorIngest {

namespace {

// Serves both as the key subscribed to and as the filter in OnStorageChanged, so the two cannot
// drift apart.
const std::wstring kWatchedStateKey(IngestStateInfoTypeId);

// The value stored under V's type name; when there is none, a new one with its built-in
// defaults, stored at once with the operation text.
template <typename V>
std::shared_ptr<const V> ReadOrCreate(Storage::IKeyStorage& storage, const wchar_t* operation) {
  // The type name is the whole key, so one storage holds at most one value of a type through this
  // function. A null result means that no value was stored and none could be made; callers have to
  // check for it.
  const std::wstring key(V::StaticTypeName());
  if (std::shared_ptr<const V> stored = Storage::GetTypedValue<V>(storage, key)) return stored;
  std::shared_ptr<V> created = Storage::CreateTypedValue<V>();
  if (created == nullptr) return nullptr;
  // A type without ResetToDefaults still compiles here and keeps the values it was created with.
  if constexpr (requires { created->ResetToDefaults(); }) created->ResetToDefaults();
  // Stored before it is returned, so the next call finds this value and does not make a second
  // one.
  Storage::SetTypedValue<V>(storage, key, created, Storage::MakeSystemOperationInfo(operation));
  return created;
}

Media::IRtpAudioClient::ChannelRanges ToPairs(const std::vector<ChannelRange>& ranges) {
  Media::IRtpAudioClient::ChannelRanges pairs;
  pairs.reserve(ranges.size());
  for (const ChannelRange& range : ranges) pairs.push_back(range.ToPair());
  return pairs;
}

}  // namespace

// The pacer gets two functions: one applies a state, the other posts work to the brain as an
// event, so delayed work runs where the brain handles its events. The lambdas given to the client
// hold the brain pointer and not the controller, so a report touches none of the controller's
// members; the brain must outlive the client.
IngestAudioController::IngestAudioController(IngestBrain* brain, std::shared_ptr<Network::PacketPipeManager> pipes,
                                             const RtpAudioClientFactory& makeClient)
    : Core::Controller<IngestBrain, ControllerId>(brain, ControllerId::Audio),
      _log(brain->GetDebugLog()),
      _prefix(L"IngestAudioController: "),
      _pipes(std::move(pipes)),
      _restarts([this](const IngestStateInfo& state) { ApplyRtpState(state); },
                [brain](std::function<void()> function) {
                  brain->Send(Sync::MakeDoVoidFuncEvent(std::move(function)));
                }) {
  Log(L"Created");
  // The client's statistics follow the minute's metrics: the brain's minute handler calls
  // DumpStatistics after it has sent them.
  _client = makeClient ? makeClient(brain->GetMetricsRegistry())
                       : std::make_unique<Media::RtpAudioClient>(brain->GetMetricsRegistry());
  _client->SetCaptureStatusCallback([brain](bool ok, const std::wstring& text) {
    brain->Send(std::make_shared<Sync::CaptureStreamStatusEvent>(Sync::StreamStatusEventData{ok, text}));
  });
  _client->SetPlaybackStatusCallback([brain](bool ok, const std::wstring& text) {
    brain->Send(std::make_shared<Sync::PlaybackStreamStatusEvent>(Sync::StreamStatusEventData{ok, text}));
  });
}

// Repeats the stop that Cleanup does, so a controller deleted without a Cleanup still ends its
// audio. The client is stopped while the pipe manager is still held, and both are released before
// the base class lets go of its part.
IngestAudioController::~IngestAudioController() {
  _restarts.Cancel();
  Log(L"Cleanup");
  _client->StopAudioInternal(true);
  Log(L"Destroyed");
  _pipes.reset();
  _client.reset();
  // The base version is named in full: a plain Cleanup() would run this class's own, which uses
  // the client released just above.
  Core::Controller<IngestBrain, ControllerId>::Cleanup();
}

void IngestAudioController::Log(const std::wstring& text) const {
  if (_log != nullptr) _log->Write(_prefix + text, 1);
}

void IngestAudioController::Setup() {
  Log(L"Setup");
  // The subscription comes before the records are read, so the controller listens for states even
  // when the return below leaves the client without its settings.
  _subscriptions.push_back(_brain->GetKeyStorage()->Subscribe(
      kWatchedStateKey, [this](const std::vector<Storage::NotifyStruct>& changes) { OnStorageChanged(changes); }));

  Storage::IKeyStorage& storage = *_brain->GetStorageProxy();
  const auto config = ReadOrCreate<IngestConfigValue>(storage, L"IngestAudioController::CreateNewIngestConfig");
  const auto preferences = ReadOrCreate<UserPreferencesValue>(storage, L"DesktopBrain::CreateNewUserPreferences");
  const auto debug = ReadOrCreate<IngestDebugDataValue>(storage, L"DesktopBrain::CreateNewDebugData");
  // ReadOrCreate gives null just when a value is neither stored nor can be made. The client then
  // gets none of the settings below, as they draw on all three records.
  if (config == nullptr || preferences == nullptr || debug == nullptr) return;  // out of memory

  _client->SetLoopBack(debug->LoopBackAudio);
  // The configuration's Id ends the path, so two configurations that share an AudioLogPath write
  // to different places: "logs" and Id "a1" give "logs/a1".
  _client->SetAudioLogParams(debug->LogAudioInput, debug->LogAudioOutput, debug->AudioLogPath + L"/" + config->Id,
                             debug->AudioLogCodec);
  _client->SetInputChannelRanges(ToPairs(config->InputChannelRangeArray));
  _client->SetOutputChannelRanges(ToPairs(config->OutputChannelRangeArray));
  // An invalid custom format is not passed on, and the client keeps the format handling it already
  // has.
  if (config->CustomCaptureFormat.IsValid()) _client->SetCustomCaptureFormat(config->CustomCaptureFormat);
  if (config->CustomPlaybackFormat.IsValid()) _client->SetCustomPlaybackFormat(config->CustomPlaybackFormat);
  // Before any RTP parameters both say the format is not known yet, and the first state opens
  // the devices. A dropped error is written to the debug log as it goes.
  static_cast<void>(_client->SetCaptureDevice(preferences->InputAudioDevice));
  static_cast<void>(_client->SetPlaybackDevice(preferences->OutputAudioDevice));
  // Engine type None is one for which CreateEngine returns no engine, so a processor made with it
  // copies the audio through.
  _client->StartStreams(static_cast<int32_t>(config->RecordQueueSizeMs), static_cast<int32_t>(config->PlaybackQueueSizeMs),
                        Media::AudioProcessing::EngineType::None, std::nullopt,
                        Media::AudioProcessing::ProcessorMode::Async);
  _client->SetRtpEventHandler([brain = _brain](Network::RtpInputEvent event) {
    brain->Send(std::make_shared<Sync::RtpInputChangedEvent>(event));
  });
  _client->SetPacketPipeManager(_pipes);
}

// Leaves the client object in place, so the reference from GetRtpAudioClient stays valid until the
// destructor.
void IngestAudioController::Cleanup() {
  _restarts.Cancel();
  Log(L"Cleanup");
  _client->StopAudioInternal(true);
  // A state stored after this must not reach the controller, which the brain deletes later.
  Core::Controller<IngestBrain, ControllerId>::Cleanup();
}

void IngestAudioController::Deinit() {
  _restarts.Cancel();  // a state that waits is not applied to the stopped client
  Log(L"Deinit");
  _client->StopAudioInternal(true);
  _client->Deinit(false);
}

// Takes a batch in order, so when it holds two states the gains of the later one are what the
// client ends up with.
void IngestAudioController::OnStorageChanged(const std::vector<Storage::NotifyStruct>& changes) {
  for (const Storage::NotifyStruct& change : changes) {
    if (change.key != kWatchedStateKey) continue;
    const auto* after = dynamic_cast<const IngestStateInfoValue*>(change.newValue.get());
    if (after == nullptr) continue;  // removed, or not a state record
    const auto* before = dynamic_cast<const IngestStateInfoValue*>(change.oldValue.get());
    // `before` is null for a state stored for the first time. The three flags of the reaction are
    // independent: one change can ask for a re-apply and set both gains.
    const IngestStateReaction reaction = ReactToStateChange(before, *after);
    if (reaction.reapply) _restarts.Request(*after);
    // Gains need no stream reset, so they skip the pacer and reach the client without its delay.
    if (reaction.captureGains) _client->SetCaptureGains(after->InputGains, false);
    if (reaction.playbackGains) _client->SetPlaybackGains(after->OutputGains, false);
  }
}

// Reads the configuration and connection records anew on every call, so a state that waited in the
// pacer is combined with the records as they are when it is applied.
void IngestAudioController::ApplyRtpState(const IngestStateInfo& state) {
  Storage::IKeyStorage& storage = *_brain->GetStorageProxy();
  const auto config = ReadOrCreate<IngestConfigValue>(storage, L"IngestAudioController::CreateNewIngestConfig");
  const auto connection =
      ReadOrCreate<IngestConnectionInfoValue>(storage, L"IngestAudioController::CreateNewIngestConnectionInfo");
  std::optional<Quorvel::Core::ClientRtpParams> params;
  if (config != nullptr && connection != nullptr) params = BuildClientRtpParams(state, *config, *connection);
  if (params.has_value()) {
    // Its error is written to the debug log as it goes; device and stream failures come as events.
    static_cast<void>(_client->ResetRtp(*params));
  } else {
    // Reached when a record could not be made as well as when the builder returns no parameters.
    _client->StopAudio();
  }
}

}  // namespace QorIngest
