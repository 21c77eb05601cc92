// Our senders' streams read by outside tools: tshark's RTP stream analysis of the datagrams a
// PCM stream sent, and GStreamer decoding an Opus stream sent in real time (slow: both tools take
// seconds to start, and the Opus stream runs for seconds of real time).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "media/buffers/audio_buffer.h"
#include "rtpgraph/send/create_rtp_audio_sender.h"
#include "support/sender_fixture.h"
#include "support/temp_folder.h"

// The test peer's pcap writer and WAV reader.
#include "pcap_file.h"
#include "wav_file.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;

std::string RunCommand(const std::string& command, int& status) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return {};
  }
  std::string output;
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  status = pclose(pipe);
  return output;
}

// Writes `seconds` of a 1 kHz sine in 10 ms buffers, every buffer at once or paced by `pace`.
void WriteSine(Network::IRtpAudioSender& sender, uint64_t& position, uint64_t frames) {
  static const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 48000, 2);
  std::vector<float> samples(frames * 2);
  for (uint64_t n = 0; n < frames; ++n) {
    const float value =
        0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(position + n) / 48000.0));
    samples[2 * n] = samples[2 * n + 1] = value;
  }
  position += frames;
  sender.Write(media::AudioBufferPtr::FromFloat(format, samples.data(), frames, frames));
}

// The frequency of a sine from its upward zero crossings, interpolated between samples.
double SineFrequency(const std::vector<float>& samples, uint32_t rate) {
  double firstCrossing = -1;
  double lastCrossing = -1;
  int crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (firstCrossing < 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) * rate / (lastCrossing - firstCrossing);
}

class RtpAudioSenderToolsTest : public rtp_graph_test::SenderFixture {};

TEST_F(RtpAudioSenderToolsTest, TsharkFindsNoLossAndNoSequenceError) {
  const AudioFormat format(AudioCodecType::PCM16Fixed, 48000, 2);
  auto sender = Network::CreateRtpAudioSender(registry, {}, format, L"Tshark", *loop);
  ASSERT_TRUE(sender->Init(Setup(format, 5)).IsOk());
  uint64_t position = 0;
  for (int i = 0; i < 100; ++i) WriteSine(*sender, position, 480);
  std::vector<rtp_peer::Bytes> datagrams;
  uint16_t sourcePort = 0;
  for (auto& datagram : first.Take()) {
    sourcePort = datagram.sourcePort;
    datagrams.push_back(std::move(datagram.bytes));
  }
  ASSERT_EQ(datagrams.size(), 200u);

  test_support::TempFolder folder("rtp-sender-tshark");
  const auto pcap = folder.Path() / "sent.pcap";
  rtp_peer::WritePcap(pcap, datagrams, sourcePort, first.Port());
  int status = 0;
  const std::string output = RunCommand("tshark -r " + pcap.string() + " -q -d udp.port==" + std::to_string(first.Port()) +
                                     ",rtp -z rtp,streams 2>&1",
                                 status);
  ASSERT_EQ(status, 0) << output;
  // One stream line: addresses, SSRC, payload, packets, lost (and its share), deltas, jitter, problems.
  const std::string ssrc = "0x" + [&] {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", first.Port());
    return std::string(text);
  }();
  const size_t line = output.find(ssrc);
  ASSERT_NE(line, std::string::npos) << output;
  const std::string stream = output.substr(line, output.find('\n', line) - line);
  EXPECT_NE(stream.find(" 200 "), std::string::npos) << stream;
  EXPECT_NE(stream.find(" 0 (0.0%)"), std::string::npos) << stream;
  // The last column marks a stream with sequence errors or wrong timestamps.
  EXPECT_NE(stream.back(), 'X') << stream;
}

TEST_F(RtpAudioSenderToolsTest, GStreamerDecodesOurOpusTone) {
  const AudioFormat format = rtp_graph_test::OpusFormat(2, media::kOpusFrameSize20Ms, 96000, true);
  auto setup = Setup(format);
  // GStreamer listens on a port of its own: a free port, once its probe is gone.
  uint16_t port = 0;
  {
    rtp_graph_test::UdpCollector probe;
    port = probe.Port();
  }
  setup.Address1 = Network::SockAddr(L"127.0.0.1", port);
  auto sender = Network::CreateRtpAudioSender(registry, {}, format, L"GStreamer", *loop);
  ASSERT_TRUE(sender->Init(setup).IsOk());

  test_support::TempFolder folder("rtp-sender-gstreamer");
  const auto wav = folder.Path() / "decoded.wav";
  // 150 packets of 20 ms: three seconds of tone, then the pipeline ends by itself.
  const std::string command =
      "gst-launch-1.0 -q udpsrc address=127.0.0.1 port=" + std::to_string(port) +
      " num-buffers=150 caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000\""
      " ! rtpopusdepay ! opusdec ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location=" +
      wav.string() + " 2>&1";
  std::atomic<bool> done{false};
  std::thread writer([&] {
    uint64_t position = 0;
    auto next = std::chrono::steady_clock::now();
    while (!done.load()) {
      WriteSine(*sender, position, 480);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  int status = 0;
  const std::string output = RunCommand(command, status);
  done = true;
  writer.join();
  ASSERT_EQ(status, 0) << output;

  const rtp_peer::WavAudio audio = rtp_peer::ReadWav(wav);
  ASSERT_EQ(audio.sampleRate, 48000u);
  std::vector<float> left;
  for (size_t i = 0; i < audio.samples.size(); i += audio.channels) left.push_back(audio.samples[i]);
  ASSERT_GT(left.size(), 48000u);
  // Past the decoder's start-up.
  left.erase(left.begin(), left.begin() + 4800);
  EXPECT_NEAR(SineFrequency(left, 48000), 1000.0, 1.0);
}

}  // namespace
