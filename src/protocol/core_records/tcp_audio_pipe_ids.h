#pragma once
// Names of the packet pipes that carry RTP inside a server's control link: one receive pipe and
// one send pipe per server, so that the stream hears only the links of the server it runs with.
// The ingest passes the base "IngestTcpAudio".

#include <string>
#include <string_view>

namespace Quorvel::Core {

// base + ".from_tcp." + the server's letter: "B" for index 1, "A" for any other index.
std::wstring MakeTcpAudioRecvPipeId(std::wstring_view base, int serverIndex);
// base + ".to_tcp." + the server's letter: "B" for index 1, "A" for any other index.
std::wstring MakeTcpAudioSendPipeId(std::wstring_view base, int serverIndex);

}  // namespace Quorvel::Core
