#include "ingest/server/setup_state_update.h"

#include <optional>
#include <vector>

namespace QorIngest {

namespace {

// Channel gains of one direction ("gain-in-" or "gain-out-").
bool ApplyGains(std::vector<float>& gains, const std::vector<std::optional<float>>& offered, uint32_t numChannels) {
  bool changed = false;
  const size_t count = std::min<size_t>(numChannels, offered.size());
  for (size_t i = 0; i < count; ++i) {
    if (!offered[i].has_value()) continue;
    const float gain = *offered[i];
    // Entries before i that no server has set yet stay at 0 dB.
    if (gains.size() <= i) gains.resize(i + 1, 0.0f);
    else if (gains[i] == gain) continue;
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

}  // namespace

bool ApplySetupToState(IngestStateInfo& state, const Network::Quorvel::Core::JsonMsgBasicSetup& setup,
                       uint32_t numChannels) {
  bool changed = ApplyGains(state.InputGains, setup.GainIn, numChannels);
  changed |= ApplyGains(state.OutputGains, setup.GainOut, numChannels);
  changed |= ApplyValue(state.RtpAudioPacketLengthMs, setup.RtpAudioDataLength);

  if (setup.RtpAudioCodecType.has_value() && *setup.RtpAudioCodecType != state.RtpFormat.GetCodecType()) {
    state.RtpFormat.SetCodecType(*setup.RtpAudioCodecType);
    changed = true;
  }
  if (setup.RtpAudioCodecParams != nullptr) {
    const media::CodecParametersPtr& current = state.RtpFormat.GetCodecParameters();
    if (current == nullptr || !current->Equals(*setup.RtpAudioCodecParams)) changed = true;
    state.RtpFormat.SetCodecParameters(setup.RtpAudioCodecParams->Clone());
  }

  changed |= ApplyValue(state.RtpIoSyncParams, setup.RtpIoSyncProfile);
  changed |= ApplyValue(state.rtp_queue_params.RecvDelay, setup.RtpDelay);
  changed |= ApplyValue(state.rtp_queue_params.RecvDelayMax, setup.RtpDelayMax);
  changed |= ApplyValue(state.StreamingProtocol, setup.StreamingProtocolValue);
  return changed;
}

}  // namespace QorIngest
