/*
 * Merges the set-up keys of a server message into the state record and decides when one such
 * message makes an earlier one redundant. ApplySetupToState writes the keys that are present and
 * reports whether the record differs afterwards. SetupSupersedes compares only which keys are
 * present, not their values, so the two functions must deal with the same set of keys.
 */
#include "ingest/server/setup_state_update.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace QorIngest {

namespace {

// Channel gains of one direction ("gain-in-" or "gain-out-").
bool ApplyGains(std::vector<float>& gains, const std::vector<std::optional<float>>& offered, uint32_t numChannels) {
  bool changed = false;
  // Offered gains past the stream's channel count are ignored: with 2 channels and 4 offered
  // gains, only the first two are read.
  const size_t count = std::min<size_t>(numChannels, offered.size());
  for (size_t i = 0; i < count; ++i) {
    if (!offered[i].has_value()) continue;
    const float gain = *offered[i];
    // Entries before i that no server has set yet stay at 0 dB.
    if (gains.size() <= i) gains.resize(i + 1, 0.0f);
    else if (gains[i] == gain) continue;
    // A gain for an unlisted channel counts as a change even at 0 dB, because the list grew. With
    // an empty list and only channel 2 offered at -3, the result is 0, 0, -3.
    gains[i] = gain;
    changed = true;
  }
  return changed;
}

template <typename T>
bool ApplyValue(T& target, const std::optional<T>& offered) {
  if (!offered.has_value() || target == *offered) return false;
  target = *offered;
  return true;
}

// Every gain that `waiting` sets, `newer` sets too.
bool GainsCover(const std::vector<std::optional<float>>& newer, const std::vector<std::optional<float>>& waiting) {
  // If waiting sets channels 0 and 2 while newer holds entries for 0 and 1 only, index 2 lies past
  // newer's end and the answer is false.
  for (size_t i = 0; i < waiting.size(); ++i) {
    if (waiting[i].has_value() && (i >= newer.size() || !newer[i].has_value())) return false;
  }
  return true;
}

template <typename T>
bool Covers(const std::optional<T>& newer, const std::optional<T>& waiting) {
  return newer.has_value() || !waiting.has_value();
}

}  // namespace

bool ApplySetupToState(IngestStateInfo& state, const Network::Quorvel::Core::JsonMsgBasicSetup& setup,
                       uint32_t numChannels) {
  bool changed = ApplyGains(state.InputGains, setup.GainIn, numChannels);
  // The |= form runs every call; a short-circuiting || would skip the remaining keys after the
  // first change.
  changed |= ApplyGains(state.OutputGains, setup.GainOut, numChannels);
  changed |= ApplyValue(state.RtpAudioPacketLengthMs, setup.RtpAudioDataLength);

  if (setup.RtpAudioCodecType.has_value() && *setup.RtpAudioCodecType != state.RtpFormat.GetCodecType()) {
    state.RtpFormat.SetCodecType(*setup.RtpAudioCodecType);
    changed = true;
  }
  if (setup.RtpAudioCodecParams != nullptr) {
    const media::CodecParametersPtr& current = state.RtpFormat.GetCodecParameters();
    // The comparison has to come before the set below, which replaces the parameters it reads. The
    // clone gives the record its own copy, apart from the message's.
    if (current == nullptr || !current->Equals(*setup.RtpAudioCodecParams)) changed = true;
    state.RtpFormat.SetCodecParameters(setup.RtpAudioCodecParams->Clone());
  }

  changed |= ApplyValue(state.RtpIoSyncParams, setup.RtpIoSyncProfile);
  changed |= ApplyValue(state.rtp_queue_params.RecvDelay, setup.RtpDelay);
  changed |= ApplyValue(state.rtp_queue_params.RecvDelayMax, setup.RtpDelayMax);
  changed |= ApplyValue(state.StreamingProtocol, setup.StreamingProtocolValue);
  return changed;
}

bool SetupSupersedes(const Network::Quorvel::Core::JsonMsgBasicSetup& newer,
                     const Network::Quorvel::Core::JsonMsgBasicSetup& waiting) {
  // A key newly applied in ApplySetupToState needs a term here too, or its value is lost when the
  // waiting message is replaced.
  return GainsCover(newer.GainIn, waiting.GainIn) && GainsCover(newer.GainOut, waiting.GainOut) &&
         Covers(newer.RtpAudioDataLength, waiting.RtpAudioDataLength) &&
         Covers(newer.RtpAudioCodecType, waiting.RtpAudioCodecType) &&
         (newer.RtpAudioCodecParams != nullptr || waiting.RtpAudioCodecParams == nullptr) &&
         Covers(newer.RtpIoSyncProfile, waiting.RtpIoSyncProfile) && Covers(newer.RtpDelay, waiting.RtpDelay) &&
         Covers(newer.RtpDelayMax, waiting.RtpDelayMax) &&
         Covers(newer.StreamingProtocolValue, waiting.StreamingProtocolValue);
}

}  // namespace QorIngest
