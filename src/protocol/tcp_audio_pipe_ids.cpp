/*
 * Derives the ids of the TCP audio pipes by appending a fixed suffix to a base id.
 */
#include "protocol/tcp_audio_pipe_ids.h"

namespace Quorvel::Core {

std::wstring MakeTcpAudioRecvPipeId(std::wstring_view base) { return std::wstring(base) + L".from_tcp"; }

// Index 1 gives the B pipe; every other value, negative ones included, gives A.
std::wstring MakeTcpAudioSendPipeId(std::wstring_view base, int serverIndex) {
  return std::wstring(base) + (serverIndex == 1 ? L".to_tcp.B" : L".to_tcp.A");
}

}  // namespace Quorvel::Core
