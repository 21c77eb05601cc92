#pragma once
// What a server may set in the ingest's state record: every number and codec description of a
// "connect" or "setup" that the controller applies is checked here, against the ranges of
// ingest/records/value_bounds.h (those the stored records are read within) and against what the
// resulting stream's codec can run, before anything of the message is applied. A message with a
// value outside them is refused as a whole. No shared state.

#include <cstdint>
#include <optional>
#include <string>

#include "ingest/records/ingest_state_info.h"
#include "ingest/records/value_bounds.h"
#include "protocol/messages/core_login_msg.h"
#include "protocol/messages/core_setup_msg.h"

namespace QorIngest {

// One value the ingest does not take: its key, the value as text, and why.
struct ServerValueRefusal {
  std::wstring key;
  std::wstring value;
  std::wstring reason;
};

// The first value of a "connect" outside its range: "redund-role", "rtp-port", "sampling-rate",
// then the set-up keys as CheckSetupValues checks them (with the connect's rate). `state` is the
// current record, `channels` the stream's channel count ("NumRtpChannels").
std::optional<ServerValueRefusal> CheckConnectValues(const Network::Quorvel::Core::JsonMsgBasicConnect& connect,
                                                     const IngestStateInfo& state, uint32_t channels);

// The first value of a "setup" (or of a connect's set-up keys) outside its range: a gain for one
// of the stream's channels that is not a finite number within kGainDbBound, a packet length
// outside kRtpPacketLengthMsBound, receive delays that would leave "rtp-delay" above
// "rtp-delay-max" or "rtp-delay-max" outside kRecvDelayMsBound (each taken from the message, or
// from `state` when the message has none), a codec type without a name, and a format that the
// codec cannot run at `sampleRate` with `channels` channels: a rate outside kSampleRateBound, or
// a compressed codec whose description (the message's, or the one `state` holds) does not pass
// the codec's own check; and, for a stream over RtpOverTcp (the message's protocol, or the one
// `state` holds), a packet length, protocol, rate or codec that makes RTP packets larger than a
// binary frame of the server's link holds (kMaxBinaryPayload): such a stream would send nothing.
std::optional<ServerValueRefusal> CheckSetupValues(const Network::Quorvel::Core::JsonMsgBasicSetup& setup,
                                                   const IngestStateInfo& state, uint32_t sampleRate,
                                                   uint32_t channels);

}  // namespace QorIngest
