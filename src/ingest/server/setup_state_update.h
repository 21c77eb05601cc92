#pragma once
// What a server's "setup" (or the set-up keys of its "connect") changes in the ingest's state
// record: per-channel gains, packet length, codec type and parameters, sync profile, receive
// delays and streaming protocol. Keys that are absent or equal change nothing; the other set-up
// keys are not the ingest's to apply. The values have passed CheckSetupValues
// (server_value_bounds.h) before. No shared state.

#include <cstdint>

#include "ingest/records/ingest_state_info.h"
#include "protocol/messages/core_setup_msg.h"

namespace QorIngest {

// Applies the set-up to `state` for a stream of `numChannels` channels; true when anything
// changed. A gain for a channel beyond the end of its list first pads the list with 0 dB.
bool ApplySetupToState(IngestStateInfo& state, const Network::Quorvel::Core::JsonMsgBasicSetup& setup,
                       uint32_t numChannels);

// True when `newer` sets every value that ApplySetupToState takes from `waiting`, so that
// applying `newer` alone leaves the state as applying both in turn would: the server's links
// then let it replace `waiting` while both wait for the brain. (Should `newer` be refused by
// CheckSetupValues, the values of `waiting` are lost with it.)
bool SetupSupersedes(const Network::Quorvel::Core::JsonMsgBasicSetup& newer,
                     const Network::Quorvel::Core::JsonMsgBasicSetup& waiting);

}  // namespace QorIngest
