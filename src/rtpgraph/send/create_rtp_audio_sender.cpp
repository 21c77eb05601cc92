/*
 * Picks the PCM or the compressed sender by the format's own tests and hands both the same labels,
 * name and net manager.
 */
#include "rtpgraph/send/create_rtp_audio_sender.h"

#include "rtpgraph/send/rtp_audio_sender_compressed.h"
#include "rtpgraph/send/rtp_audio_sender_pcm.h"
#include "rtpgraph/stats/metric_labels.h"

namespace Network {

std::unique_ptr<IRtpAudioSender> CreateRtpAudioSender(metrics::Registry& registry, const metrics::Labels& labels,
                                                      const media::AudioFormat& format, const std::wstring& name,
                                                      INetManager& netManager) {
  if (!format.IsValid()) return nullptr;
  metrics::Labels withComponent = labels;
  AddLabels(withComponent, {kCompRtpSender});
  if (format.IsPcm()) return std::make_unique<RtpAudioSenderPcm>(registry, withComponent, name, netManager);
  if (format.IsCompressed()) return std::make_unique<RtpAudioSenderCompressed>(registry, withComponent, name, netManager);
  // Reached by a valid format that is neither PCM nor compressed, so callers must test the result
  // even for valid formats.
  return nullptr;
}

}  // namespace Network
