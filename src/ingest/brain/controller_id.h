#pragma once
// The ids under which the ingest brain registers its controllers.

#include <cstdint>

namespace QorIngest {

enum class ControllerId : int32_t {
  ServerMessage = 1,  // IngestServerMessageController: the server links and their messages
  Audio = 2,          // IngestAudioController: the RTP audio path
};

}  // namespace QorIngest
