#pragma once
// The ids of the ingest's own brain events. The server message controller posts both from its
// links' thread and handles them on the brain thread.

#include <cstdint>

namespace QorIngest {

enum class IngestEventId : int32_t {
  DoubleServerTcpConnChanged = 5,  // the link states of one server changed
  DoubleServerTcpMessage = 6,      // one message arrived from a server
};

constexpr int32_t ToEventId(IngestEventId id) noexcept { return static_cast<int32_t>(id); }

}  // namespace QorIngest
