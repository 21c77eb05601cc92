#pragma once
// The RTP stream the ingest asks of its audio client, built from the stored records: the
// active server's RTP port and addresses, the ingest's own addresses, the set-up the server
// gave and the ingest's channel count. No shared state.

#include <optional>

#include "ingest/records/ingest_config.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_state_info.h"
#include "protocol/core_records/client_rtp_params.h"

namespace QorIngest {

// The base name of the packet pipes that carry RTP inside a server's control link.
inline constexpr const wchar_t* kTcpAudioPipeBase = L"IngestTcpAudio";

// None when the active server (A for "ActiveServer" 0, B for any other) has no RTP port, or
// port 0, or when a receive delay does not fit the stream's 32-bit signed field. The destinations are that server's addresses from the connection record, not the
// peer's own address fields; an empty address text leaves that destination unset.
std::optional<Quorvel::Core::ClientRtpParams> BuildClientRtpParams(const IngestStateInfo& state,
                                                                    const IngestConfig& config,
                                                                    const IngestConnectionInfo& connection);

// What a change of "IngestStateInfo" asks of the audio client.
struct IngestStateReaction {
  bool reapply = false;        // rebuild the RTP parameters and reset (or stop) the client
  bool captureGains = false;   // pass "InputGains" on
  bool playbackGains = false;  // pass "OutputGains" on

  bool operator==(const IngestStateReaction&) const = default;
};

// `before` null: the first state, which re-applies and passes both gains. Otherwise only the
// parts that shape the RTP stream re-apply (format, streaming protocol, either server's RTP
// peer, the active server, the sync profile); the packet length, receive delays and link
// states reach the client with the next re-apply.
IngestStateReaction ReactToStateChange(const IngestStateInfo* before, const IngestStateInfo& after);

}  // namespace QorIngest
