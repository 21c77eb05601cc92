// Echo cancellation through the RTP audio client: the fake server streams speech to the client,
// which plays it on a simulated ASIO-style driver whose outputs loop back to its inputs one
// block later, captures it again and sends it back. With the echo canceller on (the synchronous
// processor, in the driver's callback), the server must hear its own speech at least 10 dB weaker
// than with it off; the figure with the asynchronous processor, whose frames pass unprocessed
// when the worker is late on a loaded machine, is printed beside it. The runs play in real time:
// some 13 s each. A watch notes the machine's holds: what the server heard within a hold longer
// than the buffers' delay and the recovery time after it is not measured.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <thread>

#include "audiodevs/backends/asio/asio_driver_config.h"
#include "fake_server_pair.h"
#include "ingest/audio/client/rtp_audio_client.h"
#include "rtp_side.h"
#include "support/counting_debug_log.h"
#include "support/holds_set_apart.h"
#include "support/machine_hold_watch.h"
#include "support/speech.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "udp_socket.h"
#include "wav_file.h"

namespace Media {
namespace {

using namespace std::chrono_literals;
using fake_servers::ServerId;

constexpr uint32_t kRate = 48000;
constexpr double kFromSeconds = 2.0;  // the canceller has had its first seconds to converge
constexpr double kToSeconds = 12.0;
constexpr auto kDelay = 40ms;  // the buffers'

using test_support::HoldsSetApart;
constexpr auto kMargin = HoldsSetApart::MarginOf(kDelay);
using test_support::WaitFor;

class EchoThroughTheClient : public ::testing::Test {
 protected:
  void SetUp() override {
    rtp_peer::WavAudio speech;
    speech.sampleRate = kRate;
    speech.channels = 1;
    speech.samples = ingest_test::Speak(ingest_test::kFarEndText, ingest_test::kFarEndVoice, kRate, folder_.Path());
    ASSERT_GT(speech.samples.size(), static_cast<size_t>(kToSeconds * kRate)) << "espeak-ng and ffmpeg make the speech";
    speechFile_ = folder_.Path() / "far-end.wav";
    rtp_peer::WriteWav(speechFile_, speech);
  }

  // The mean square of what the server heard back over the measured seconds, without the echo
  // canceller or with it in the processor of `mode`.
  double HeardBack(std::optional<AudioProcessing::ProcessorMode> mode) {
    const test_support::MachineHoldWatch watch{HoldsSetApart::kWatchThreshold};
    const bool echoCanceller = mode.has_value();
    asio::SimulatedAsioDriverConfig driver;
    driver.Key = L"SimAsio";
    driver.Inputs = 1;
    driver.Outputs = 1;
    driver.Rates = {double{kRate}};
    driver.PreferredSize = kRate / 100;  // 10 ms blocks
    driver.Loopback = true;
    const asio::ScopedAsioDrivers drivers({driver});

    fake_servers::PairOptions pairOptions;
    pairOptions.a = {{"127.0.0.1"}, 0, false};
    pairOptions.b.enabled = false;
    {
      rtp_peer::UdpSocket probe("127.0.0.1", 0);  // a free port for the server's RTP
      pairOptions.rtp.rtpPort = probe.Port();
    }
    pairOptions.rtp.sampleRate = kRate;
    pairOptions.rtp.codecType = "PCM16Fixed";
    fake_servers::FakeServerPair pair(pairOptions);
    pair.Start();
    fake_servers::RtpSideOptions sideOptions;
    sideOptions.signal = "wav:" + speechFile_.string();
    sideOptions.ppm = 0;
    sideOptions.toneHz = 0;
    fake_servers::RtpSide side(pair, sideOptions);
    side.Start();

    uint16_t recvPort = 0;
    {
      rtp_peer::UdpSocket probe("127.0.0.1", 0);
      recvPort = probe.Port();
    }
    // The login tells the server where the client takes its RTP.
    fake_servers::LinkRecord login;
    login.kind = fake_servers::LinkRecord::Kind::Json;
    login.server = ServerId::A;
    login.message = {{"msg", "login"}, {"rtp-addr", "127.0.0.1"}, {"rtp-port", recvPort}, {"num-chans", 1}};
    side.OnRecord(login);

    std::optional<RtpAudioClient> client(std::in_place, registry_);
    client->SetInputChannelRanges({{0, 0}});
    client->SetOutputChannelRanges({{0, 0}});
    client->SetCaptureDevice({L"SimAsio", AudioDeviceDirection::Capture, AudioDriverType::ASIO}).MarkHandled();
    client->SetPlaybackDevice({L"SimAsio", AudioDeviceDirection::Playback, AudioDriverType::ASIO}).MarkHandled();
    AudioProcessing::AudioProcessorSettings settings;
    settings.residualEchoDetector = false;
    settings.echoCanceller = echoCanceller;
    // The queue lengths say what the driver buffers each way, one 10 ms block: the processor's
    // stream delay is their sum, and the 0.3 module's echo canceller finds the echo only within
    // some -100 to +60 ms of the delay it is told.
    client->StartStreams(10, 10, AudioProcessing::EngineType::WebRTC3, settings,
                         mode.value_or(AudioProcessing::ProcessorMode::Sync));

    Quorvel::Core::ClientRtpParams params;
    params.Id = L"echo";
    params.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, kRate, 1);
    params.RtpAudioDataLength = 10;
    params.RecvTransport.Address1 = Network::SockAddr(L"127.0.0.1", recvPort);
    params.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", pairOptions.rtp.rtpPort);
    for (Network::RtpTransportParams* transport : {static_cast<Network::RtpTransportParams*>(&params),
                                                   &params.RecvTransport, &params.SendTransport}) {
      transport->RecvDelay = kDelay.count();
      transport->RecvDelayMax = 2 * kDelay.count();
    }
    EXPECT_TRUE(client->ResetRtp(params).IsOk());
    EXPECT_EQ(client->GetAudioProcessor() != nullptr, echoCanceller);

    const uint64_t packets = static_cast<uint64_t>(kToSeconds * 100) + 50;
    EXPECT_TRUE(WaitFor([&] { return side.PacketsReceived(ServerId::A) >= packets; }, 30s));
    client->StopAudioInternal(false);
    client->Deinit(false);
    client.reset();
    side.Stop();
    pair.Stop();

    const rtp_peer::WavAudio heard = side.ReceivedAudio(ServerId::A);
    const rtp_peer::ArrivalTimes arrivals = side.ReceivedArrivals(ServerId::A);
    EXPECT_EQ(heard.sampleRate, kRate);
    const HoldsSetApart held(watch, kMargin);
    std::cout << held.Report() << std::endl;
    // In 10 ms blocks, those that arrived outside the stretches set apart.
    const auto arrival = [&](size_t frame) { return test_support::EpochSeconds(arrivals.Of(frame).value()); };
    constexpr size_t kBlock = kRate / 100;
    const auto from = static_cast<size_t>(kFromSeconds * kRate), to = static_cast<size_t>(kToSeconds * kRate);
    if (heard.samples.size() < to) {
      ADD_FAILURE() << "the server heard " << heard.samples.size() << " samples back";
      return 0;
    }
    EXPECT_TRUE(held.LeavesEnough(arrival(from), arrival(to - 1)));
    double sum = 0;
    size_t blocks = 0;
    for (size_t block = from; block + kBlock <= to; block += kBlock) {
      if (!held.Judges(arrival(block), arrival(block + kBlock - 1))) continue;
      sum += ingest_test::MeanSquare(heard.samples, block, block + kBlock);
      ++blocks;
    }
    return blocks == 0 ? 0 : sum / static_cast<double>(blocks);
  }

  ScopedCountingDebugLog log_;
  metrics::Registry registry_;
  const media::AudioSystemUse audioSystem_;
  test_support::TempFolder folder_;
  std::filesystem::path speechFile_;
};

double Db(double meanSquare) { return 10.0 * std::log10(std::max(meanSquare, 1e-12)); }

TEST_F(EchoThroughTheClient, TheServerHearsItsOwnSpeechTenDecibelsWeaker) {
  const double without = HeardBack(std::nullopt);
  const double sync = HeardBack(AudioProcessing::ProcessorMode::Sync);
  const double async = HeardBack(AudioProcessing::ProcessorMode::Async);
  ASSERT_GT(without, 1e-4) << "the server hears its speech back without the canceller";
  std::cout << "echo through the client: " << Db(without) << " dBFS without the canceller; synchronous processor "
            << Db(sync) << " dBFS, " << Db(without) - Db(sync) << " dB less; asynchronous processor " << Db(async)
            << " dBFS, " << Db(without) - Db(async) << " dB less" << std::endl;
  RecordProperty("reduction_db", std::to_string(Db(without) - Db(sync)));
  EXPECT_GE(Db(without) - Db(sync), 10.0);
}

}  // namespace
}  // namespace Media
