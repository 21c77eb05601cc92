#pragma once
// What the server links hand to the brain thread: the link states of one server, and that
// messages wait at one server (the brain pops them). Made on the links' thread, read once on the
// brain thread.

#include <cstdint>

#include "brain/brain_events.h"
#include "ingest/brain/ingest_event_id.h"

namespace Sync {

struct DoubleServerTcpConnChangedEventData {
  uint32_t server = 0;      // 0: A, 1: B
  uint32_t linkStates = 0;  // bit 0: link 0 connected, bit 1: link 1 connected
};

struct DoubleServerTcpMessageEventData {
  uint32_t server = 0;
};

using DoubleServerTcpConnChangedEvent =
    EventData<QorIngest::ToEventId(QorIngest::IngestEventId::DoubleServerTcpConnChanged),
              DoubleServerTcpConnChangedEventData>;
using DoubleServerTcpMessageEvent =
    EventData<QorIngest::ToEventId(QorIngest::IngestEventId::DoubleServerTcpMessage), DoubleServerTcpMessageEventData>;

}  // namespace Sync
