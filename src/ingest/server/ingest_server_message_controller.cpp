#include "ingest/server/ingest_server_message_controller.h"

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_connection_info.h"
#include "storage/typed_value.h"

namespace QorIngest {

IngestServerMessageController::IngestServerMessageController(IngestBrain* brain, Network::INetManager* netManager)
    : Core::Controller<IngestBrain, ControllerId>(brain, ControllerId::ServerMessage), _netManager(netManager) {}

void IngestServerMessageController::Setup() {
  Storage::IKeyStorage& storage = *_brain->GetKeyStorage();
  const std::wstring key(IngestConnectionInfoTypeId);
  if (Storage::GetTypedValue<IngestConnectionInfoValue>(storage, key) != nullptr) return;
  LogWriteCStr(_brain->GetDebugLog(), 1, L"Reset and rewrite connection info");
  auto info = Storage::CreateTypedValue<IngestConnectionInfoValue>();
  if (info == nullptr) return;
  info->ResetToDefaults();
  Storage::SetTypedValue<IngestConnectionInfoValue>(storage, key, info, nullptr);
}

bool IngestServerMessageController::SendMetrics(const std::vector<metrics::MetricFamily>& families) {
  LogWrite(_brain->GetDebugLog(), 1,
           FormatWString(L"IngestServerMessageController: metrics (%d families) not sent: no server links",
                         static_cast<int>(families.size())));
  return false;
}

}  // namespace QorIngest
