#pragma once
// Controller 1 of the ingest brain: the server links and their messages. It stands in until the
// server links are built: it holds no links, so every send is refused; its Setup only makes
// sure a connection info is stored. Brain thread.

#include <vector>

#include "brain/base_controller.h"
#include "foundation/metrics/metric_family.h"
#include "ingest/brain/controller_id.h"

namespace Network {
class INetManager;
}

namespace QorIngest {

class IngestBrain;

class IngestServerMessageController final : public Core::Controller<IngestBrain, ControllerId> {
 public:
  // The brain keeps the socket service loop alive longer than the controller.
  IngestServerMessageController(IngestBrain* brain, Network::INetManager* netManager);

  // Stores the default "IngestConnectionInfo" when there is none ("Reset and rewrite connection
  // info").
  void Setup() override;

  // Sends the families as one "metrics" message to the active server; false when that server's
  // links are off, which without links is always so (the refusal is logged).
  bool SendMetrics(const std::vector<metrics::MetricFamily>& families);

 private:
  Network::INetManager* const _netManager;
};

}  // namespace QorIngest
