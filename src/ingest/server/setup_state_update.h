#pragma once
// What a server's "setup" (or the set-up keys of its "connect") changes in the ingest's state
// record: per-channel gains, packet length, codec type and parameters, sync profile, receive
// delays and streaming protocol. Keys that are absent or equal change nothing; the other set-up
// keys are not the ingest's to apply. No shared state.

#include <cstdint>
#include <functional>
#include <string>

#include "ingest/records/ingest_state_info.h"
#include "protocol/messages/core_setup_msg.h"

namespace QorIngest {

// The longest RTP packet the ingest takes, in milliseconds.
inline constexpr uint32_t kMaxRtpPacketLengthMs = 1000;

// Applies the set-up to `state` for a stream of `numChannels` channels; true when anything
// changed. A gain for a channel beyond the end of its list first pads the list with 0 dB; a
// gain that is not finite and a packet length of 0 or above one second are ignored, each with
// one line through `refuse`.
bool ApplySetupToState(IngestStateInfo& state, const Network::Quorvel::Core::JsonMsgBasicSetup& setup,
                       uint32_t numChannels, const std::function<void(const std::wstring&)>& refuse);

}  // namespace QorIngest
