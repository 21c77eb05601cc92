#include "ingest/audio/ingest_audio_controller.h"

#include "foundation/text/format.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_debug_data.h"
#include "ingest/records/user_preferences.h"
#include "links/packet_pipe_manager.h"
#include "storage/operation_info.h"
#include "storage/typed_value.h"

namespace QorIngest {

namespace {

// Stores a new value of V under its type name when the storage holds none.
template <typename V>
void StoreWhenMissing(Storage::IKeyStorage& storage, const wchar_t* operation) {
  const std::wstring key(V::StaticTypeName());
  if (Storage::GetTypedValue<V>(storage, key) != nullptr) return;
  if (auto value = Storage::CreateTypedValue<V>()) {
    Storage::SetTypedValue<V>(storage, key, value, Storage::MakeSystemOperationInfo(operation));
  }
}

}  // namespace

IngestAudioController::IngestAudioController(IngestBrain* brain, std::shared_ptr<Network::PacketPipeManager> pipes)
    : Core::Controller<IngestBrain, ControllerId>(brain, ControllerId::Audio),
      _pipes(std::move(pipes)),
      _client(std::make_unique<Media::RtpAudioClient>(brain->GetMetricsRegistry())) {}

void IngestAudioController::Setup() {
  LogWriteCStr(_brain->GetDebugLog(), 1, L"IngestAudioController: Setup");
  Storage::IKeyStorage& storage = *_brain->GetKeyStorage();
  StoreWhenMissing<UserPreferencesValue>(storage, L"DesktopBrain::CreateNewUserPreferences");
  StoreWhenMissing<IngestDebugDataValue>(storage, L"DesktopBrain::CreateNewDebugData");
}

void IngestAudioController::Deinit() {
  LogWriteCStr(_brain->GetDebugLog(), 1, L"IngestAudioController: Deinit");
}

}  // namespace QorIngest
