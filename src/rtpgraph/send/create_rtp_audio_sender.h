#pragma once
// Makes the sender a stream format needs: PCM or compressed, not yet initialised.

#include <memory>
#include <string>

#include "foundation/metrics/registry.h"
#include "media/audio_format.h"
#include "net/loop/net_manager_interface.h"
#include "rtpgraph/send/rtp_audio_sender.h"

namespace Network {

// None for an invalid format. The labels gain "comp_id" = "rtp_sender" when they have no "comp_id".
std::unique_ptr<IRtpAudioSender> CreateRtpAudioSender(metrics::Registry& registry, const metrics::Labels& labels,
                                                      const media::AudioFormat& format, const std::wstring& name,
                                                      INetManager& netManager);

}  // namespace Network
