/*
 * Builds pipe names from a base, a direction and the server's letter; base "X" with index 1 gives
 * "X.from_tcp.B" for receiving.
 */
#include "protocol/core_records/tcp_audio_pipe_ids.h"

#include "links/redundancy_enums.h"

namespace Quorvel::Core {

std::wstring MakeTcpAudioRecvPipeId(std::wstring_view base, int serverIndex) {
  return std::wstring(base).append(L".from_tcp.").append(Redundancy::ServerToText(serverIndex));
}

std::wstring MakeTcpAudioSendPipeId(std::wstring_view base, int serverIndex) {
  return std::wstring(base).append(L".to_tcp.").append(Redundancy::ServerToText(serverIndex));
}

}  // namespace Quorvel::Core
