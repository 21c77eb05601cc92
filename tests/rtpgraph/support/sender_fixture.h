#pragma once
// What sender tests share: a running socket loop, a metrics registry, the media library and the
// set-up of a stream to one or two collecting sockets on loopback.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/metrics/registry.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/impl/library_init_term.h"
#include "net/loop/net_manager_interface.h"
#include "rtpgraph/send/rtp_sender_setup.h"
#include "support/udp_collector.h"

namespace rtp_graph_test {

// Interleaved float frames whose sample (frame n, channel c) is the test peer's index pattern.
std::vector<float> IndexFrames(uint64_t first, uint64_t frames, uint32_t channels);
// Interleaved white noise near full scale, the same every time.
std::vector<float> NoiseFrames(uint64_t frames, uint32_t channels);

inline media::AudioFormat OpusFormat(uint32_t channels, int32_t frameSize, int32_t bitrate, bool vbr,
                                     uint32_t maxEncodedLength = 4000) {
  auto parameters = std::make_shared<media::OpusAudioCodecParameters>();
  parameters->FrameSize = frameSize;
  parameters->Bitrate = bitrate;
  parameters->VBR = vbr;
  parameters->Application = media::kOpusApplicationAudio;
  parameters->MaxEncodedLength = maxEncodedLength;
  return media::AudioFormat(media::AudioCodecType::OPUS, 48000, channels, parameters);
}

inline media::AudioFormat CompressedPcmFormat(uint32_t channels, uint32_t frameMs) {
  auto parameters = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  parameters->FrameLengthMs = frameMs;
  return media::AudioFormat(media::AudioCodecType::CompressedPCM, 48000, channels, parameters);
}

class SenderFixture : public ::testing::Test {
 protected:
  SenderFixture() : loop(Network::INetManager::Create(L"RtpSenderTest", true, 0, false)) {}

  // A stream of `format` to the first collector, 10 ms packets unless said otherwise.
  Network::RtpSenderSetup Setup(const media::AudioFormat& format, std::optional<uint32_t> packetMs = 10) {
    Network::RtpSenderSetup setup;
    setup.RtpFormat = format;
    setup.RtpAudioDataLength = packetMs;
    setup.Address1 = first.Address();
    setup.BindAddress1 = Network::SockAddr(L"127.0.0.1", 0);
    setup.DeviceId = L"test-ingest";
    return setup;
  }

  media::impl::LibraryInitTerm media;
  metrics::Registry registry;
  std::unique_ptr<Network::INetManager> loop;
  UdpCollector first;
  UdpCollector second;
};

}  // namespace rtp_graph_test
