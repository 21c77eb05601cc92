#include "ingest/server/ingest_server_message_controller.h"

#include "foundation/debug_log_interface.h"
#include "foundation/format.h"
#include "ingest/brain/ingest_brain.h"

namespace QorIngest {

IngestServerMessageController::IngestServerMessageController(IngestBrain* brain, Network::INetManager* netManager)
    : Core::Controller<IngestBrain, ControllerId>(brain, ControllerId::ServerMessage), _netManager(netManager) {}

bool IngestServerMessageController::SendMetrics(const std::vector<metrics::MetricFamily>& families) {
  LogWrite(_brain->GetDebugLog(), 1,
           FormatWString(L"IngestServerMessageController: metrics (%d families) not sent: no server links",
                         static_cast<int>(families.size())));
  return false;
}

}  // namespace QorIngest
