// The audio path allocates nothing in its steady state. The RTP audio client runs its emulation
// devices on the manual clock, with both audio loggers on, and streams to and from the RTP test
// peer of tools/ over UDP, or through the packet pipes a control link would use, for each stream
// format. After a second of warm-up, one second of audio is counted thread by thread: the device
// threads (capture with its encoder, packetizer and send; playback with its pull and resampler;
// the loggers' hand-over), the socket loop that receives the server's stream and, for a pipe, the
// thread that pushes the server's packets in (as the link's socket thread does) must not allocate
// once.

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/threads/lock_logging.h"
#include "foundation/time/clock.h"
#include "ingest/audio/client/rtp_audio_client.h"
#include "links/packet_pipe_manager.h"
#include "media/codecs/codec_parameters.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "rtp_packetizer.h"
#include "rtpgraph/receive/rtp_stretch_receiver.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "rtpgraph/support/render_counter.h"
#include "rtpgraph/transceiver/rtp_stretch_transceiver.h"
#include "support/allocation_counter.h"
#include "support/counting_debug_log.h"
#include "support/free_udp_port.h"
#include "support/temp_folder.h"
#include "udp_socket.h"

namespace Media {
namespace {

using namespace std::chrono_literals;
using media::AudioCodecType;

constexpr uint32_t kRate = 48000;
// Mono: the test peer sends each PCM packet whole, and 5 ms of 32-bit float stereo would not
// fit a datagram.
constexpr uint32_t kChannels = 1;
constexpr uint32_t kFrames = kRate / 100;  // 10 ms
constexpr uint64_t kStepTicks = 10 * foundation::kTicksPerMillisecond;
constexpr int kWarmUpSteps = 100;
constexpr int kCountedSteps = 100;
// The loggers' blocks: 100 ms of 16-bit mono.
constexpr int kStepsPerLogBlock = 10;
constexpr uint64_t kLogBlockBytes = kFrames * kStepsPerLogBlock * 2;

// The threads that carry audio: the devices' clocks and the stream's socket loop.
const std::vector<std::string> kAudioThreads{"SyncManager", "NetLoop", "NetPost"};

struct StreamCase {
  const char* name;
  AudioCodecType type;
  rtp_peer::Codec peerCodec;
  bool pipe;
};

void PrintTo(const StreamCase& stream, std::ostream* out) {
  *out << stream.name << (stream.pipe ? " over a pipe" : " over UDP");
}

std::string CaseName(const testing::TestParamInfo<StreamCase>& info) {
  return std::string(info.param.name) + (info.param.pipe ? "OverPipe" : "OverUdp");
}

media::AudioFormat StreamFormat(AudioCodecType type) {
  media::CodecParametersPtr parameters;
  if (type == AudioCodecType::OPUS) {
    parameters = media::CodecParameters::Create(type);
    parameters->AsOpus()->FrameSize = media::kOpusFrameSize10Ms;
  } else if (type == AudioCodecType::CompressedPCM) {
    parameters = media::CodecParameters::Create(type);
    parameters->AsCompressedPcm()->FrameLengthMs = 10;
  }
  return media::AudioFormat(type, kRate, kChannels, parameters);
}

// Counts the bytes the audio loggers write into their files, direction by direction, so that the
// test lets their worker keep up with the manual clock as a disk keeps up with real time.
class LogBytes final : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  // Both directions have written at least `bytes`.
  bool WaitFor(uint64_t bytes) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, 5s, [&] { return _bytes[0] >= bytes && _bytes[1] >= bytes; });
  }

 private:
  class Counted final : public fs::ForwardingFile {
   public:
    Counted(std::unique_ptr<fs::IFile> file, LogBytes& owner, int direction)
        : ForwardingFile(std::move(file)), _owner(owner), _direction(direction) {}
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      const bool ok = ForwardingFile::Write(buffer, count, done);
      if (ok) _owner.Add(_direction, done);
      return ok;
    }

   private:
    LogBytes& _owner;
    const int _direction;
  };

  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view path) noexcept override {
    const int direction = path.find(L"/Capture/") != std::wstring_view::npos ? 0 : 1;
    return std::make_unique<Counted>(std::move(file), *this, direction);
  }
  void Add(int direction, uint64_t bytes) {
    {
      std::lock_guard lock(_mutex);
      _bytes[direction] += bytes;
    }
    _changed.notify_all();
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  uint64_t _bytes[2] = {0, 0};
};

// Takes the packets the client sends into its pipe, as a control link would, and drops them.
class PipeSink final : public Network::IPacketPipeReceiver {
 public:
  void OnPipePacket(Network::PacketPtr& packet) override {
    packet.reset();
    _packets.fetch_add(1);
  }
  uint64_t Packets() const { return _packets.load(); }

 private:
  std::atomic<uint64_t> _packets{0};
};

class AudioPathAllocationTest : public testing::TestWithParam<StreamCase> {
 protected:
  void SetUp() override {
    // The clock's steps fall inside the socket loop's lock holds and would read as long ones.
    SetLockLoggingEnabled(false);
    const StreamCase& stream = GetParam();
    client_ = std::make_unique<RtpAudioClient>(registry_);
    client_->SetAudioLogParams(true, true, logs_.WPath(), AudioCodecType::PCM16Fixed);
    client_->SetPacketPipeManager(pipes_);
    (void)client_->SetCaptureDevice({L"Sinus", AudioDeviceDirection::Capture, AudioDriverType::Emulation})
        .MarkHandled();
    (void)client_->SetPlaybackDevice({L"Null", AudioDeviceDirection::Playback, AudioDriverType::Emulation})
        .MarkHandled();
    client_->StartStreams(100, 100, AudioProcessing::EngineType::None, std::nullopt,
                          AudioProcessing::ProcessorMode::Async);

    Quorvel::Core::ClientRtpParams params;
    params.Id = L"ingest-allocations";
    params.RtpFormat = StreamFormat(stream.type);
    params.RtpAudioDataLength = 10;
    // The servers' usual scheme: playback through the soxr stretch buffer.
    params.SyncParams.Scheme = RtpIoSyncScheme::PtpOff;
    if (stream.pipe) {
      params.UseTcp = true;
      params.SendTransport.PipeName = L"allocations.to_tcp";
      params.RecvTransport.PipeName = L"allocations.from_tcp";
      sendPipe_ = pipes_->RegisterReceiver(params.SendTransport.PipeName, &sink_);
      sendPipe_->AddReceiver(&sink_, &sink_);
      recvPipe_ = pipes_->RegisterReceiver(params.RecvTransport.PipeName, this);
    } else {
      params.RecvTransport.Address1 = Network::SockAddr(L"127.0.0.1", ingestPort_);
      params.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", server_.Port());
    }
    // Encoded frames arrive whole: room for a few of them either side of the target.
    for (Network::RtpTransportParams* transport : {static_cast<Network::RtpTransportParams*>(&params),
                                                   &params.RecvTransport, &params.SendTransport}) {
      transport->RecvDelay = 40;
      transport->RecvDelayMax = 80;
    }
    ASSERT_TRUE(client_->ResetRtp(params).IsOk());
    auto* transceiver = dynamic_cast<Network::RtpStretchTransceiver*>(&client_->GetRtpIo());
    ASSERT_NE(transceiver, nullptr);
    ASSERT_TRUE(transceiver->GetReceiver());
    ASSERT_NE(dynamic_cast<Media::SoxrStretchBuffer*>(transceiver->GetReceiver()->GetStretchBuffer().get()), nullptr);
    transceiver->GetReceiver()->AddTarget(&renders_);

    rtp_peer::PacketizerOptions options;
    options.format.codec = stream.peerCodec;
    options.format.sampleRate = kRate;
    options.format.channels = kChannels;
    // PCM in two packets a period, encoded frames of a period each.
    options.format.packetMs = rtp_peer::IsPcm(stream.peerCodec) ? 5 : 10;
    options.format.overPipe = stream.pipe;
    options.ssrc = stream.pipe ? 0 : server_.Port();
    peer_ = std::make_unique<rtp_peer::RtpPacketizer>(options);
    isPcm_ = rtp_peer::IsPcm(stream.peerCodec);
  }

  void TearDown() override {
    if (client_) {
      client_->StopAudioInternal(true);
      client_->Deinit(false);
      client_.reset();
    }
    if (sendPipe_) sendPipe_->ReleaseReceiver(&sink_);
    if (recvPipe_) recvPipe_->ReleaseReceiver(this);
    SetLockLoggingEnabled(true);
  }

  // One step of 10 ms: the server's packets of the step go in and are taken in, then both
  // device clocks tick once. The pushes into a pipe are counted on this thread.
  void Step(int step, test_support::ThisThreadAllocations* pushes, uint64_t& pushed) {
    std::vector<float> tone(kFrames * kChannels);
    for (uint32_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(static_cast<uint64_t>(step) * kFrames + i) / kRate;
      for (uint32_t c = 0; c < kChannels; ++c) tone[i * kChannels + c] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
    }
    std::vector<rtp_peer::Bytes> datagrams;
    peer_->Write(tone.data(), kFrames, datagrams);
    expectedRenders_ += isPcm_ ? datagrams.size() : 1;
    if (GetParam().pipe) {
      std::vector<Network::PacketPtr> packets;
      for (const rtp_peer::Bytes& datagram : datagrams) {
        packets.push_back(Network::Packet::Create(datagram.size()));
        packets.back()->Append(datagram.data(), datagram.size());
      }
      const uint64_t before = pushes != nullptr ? pushes->Count() : 0;
      for (Network::PacketPtr& packet : packets) recvPipe_->Push(packet);
      if (pushes != nullptr) pushed += pushes->Count() - before;
    } else {
      for (const rtp_peer::Bytes& datagram : datagrams) ASSERT_TRUE(server_.SendTo("127.0.0.1", ingestPort_, datagram));
    }
    if (!renders_.WaitFor(expectedRenders_)) {
      for (const auto& line : log_.Log().Lines()) fprintf(stderr, "%ls\n", line.text.c_str());
      FAIL() << "step " << step;
    }

    clock_.AdvanceTicks(kStepTicks);
    ASSERT_TRUE(clock_.WaitForDeadlineCount(clock_.PerfCounter() + kStepTicks, 2, 5s)) << "step " << step;
    ASSERT_TRUE(logBytes_.WaitFor(static_cast<uint64_t>(step / kStepsPerLogBlock) * kLogBlockBytes)) << "step " << step;
    if (!GetParam().pipe) server_.Receive(5ms, 1ms, [this](const uint8_t*, size_t) { ++sent_; });
  }

  uint64_t SentPackets() const { return GetParam().pipe ? sink_.Packets() : sent_; }

  ScopedCountingDebugLog log_;
  LogBytes logBytes_{fs::GetFS()};
  fs::ScopedFSOverride logBytesInstalled_{logBytes_};
  foundation::ManualClock clock_;
  foundation::ScopedClock scopedClock_{clock_};
  const media::AudioSystemUse audioSystem_;
  test_support::TempFolder logs_;
  metrics::Registry registry_;
  const std::shared_ptr<Network::PacketPipeManager> pipes_ = std::make_shared<Network::PacketPipeManager>();
  rtp_peer::UdpSocket server_{"127.0.0.1", 0};
  const uint16_t ingestPort_ = test_support::FreeUdpPort();
  PipeSink sink_;
  std::shared_ptr<Network::PacketPipe> sendPipe_;
  std::shared_ptr<Network::PacketPipe> recvPipe_;
  rtp_graph_test::RenderCounter renders_;
  std::unique_ptr<rtp_peer::RtpPacketizer> peer_;
  bool isPcm_ = true;
  uint64_t expectedRenders_ = 0;
  uint64_t sent_ = 0;
  std::unique_ptr<RtpAudioClient> client_;
};

TEST_P(AudioPathAllocationTest, ASecondOfAudioAfterTheWarmUpAllocatesNothing) {
  uint64_t pushed = 0;
  for (int step = 0; step < kWarmUpSteps; ++step) ASSERT_NO_FATAL_FAILURE(Step(step, nullptr, pushed));
  const uint64_t sentBefore = SentPackets();

  test_support::AllocationWindow window;
  test_support::ThisThreadAllocations pushes;
  for (int step = kWarmUpSteps; step < kWarmUpSteps + kCountedSteps; ++step) {
    ASSERT_NO_FATAL_FAILURE(Step(step, &pushes, pushed));
  }
  const std::vector<test_support::ThreadAllocations> threads = window.Stop();

  const std::string allocated = test_support::DescribeAllocations(threads, kAudioThreads);
  EXPECT_TRUE(allocated.empty()) << allocated;
  EXPECT_EQ(pushed, 0u) << "pushes into the receive pipe allocated";
  // The paths ran: packets went out every period and the server's came in.
  EXPECT_GE(SentPackets() - sentBefore, static_cast<uint64_t>(kCountedSteps));
}

// The counter itself, in whichever build runs the test: it tells the threads apart and sees
// operator new as well as malloc.
void* volatile g_sink = nullptr;

TEST(AllocationCounterTest, EachThreadsAllocationsAreCountedUnderItsName) {
  test_support::AllocationWindow window;
  uint64_t inThread = 0;
  std::thread([&] {
    pthread_setname_np(pthread_self(), "CountedThread");
    test_support::ThisThreadAllocations counted;
    // Kept where the compiler cannot see them unused, so the allocations stay.
    for (int i = 0; i < 3; ++i) {
      auto* vector = new std::vector<int>(100);  // the vector and its array
      g_sink = vector;
      delete vector;
    }
    void* block = std::malloc(16);
    g_sink = block;
    std::free(block);
    inThread = counted.Count();
  }).join();
  test_support::ThisThreadAllocations mine;
  const std::unique_ptr<int> one = std::make_unique<int>(7);
  EXPECT_EQ(mine.Count(), 1u);
  EXPECT_EQ(inThread, 7u);
  const std::vector<test_support::ThreadAllocations> threads = window.Stop();
  const auto counted = std::find_if(threads.begin(), threads.end(), [](const auto& t) { return t.name == "CountedThread"; });
  ASSERT_NE(counted, threads.end());
  EXPECT_GE(counted->count, 7u);
  EXPECT_NE(test_support::DescribeAllocations(threads, {"CountedThread"}).find("CountedThread ("), std::string::npos);
}

const StreamCase kStreams[] = {
    {"Pcm16", AudioCodecType::PCM16Fixed, rtp_peer::Codec::Pcm16, false},
    {"Pcm16", AudioCodecType::PCM16Fixed, rtp_peer::Codec::Pcm16, true},
    {"Pcm24", AudioCodecType::PCM24Fixed, rtp_peer::Codec::Pcm24, false},
    {"Pcm24", AudioCodecType::PCM24Fixed, rtp_peer::Codec::Pcm24, true},
    {"Pcm32Float", AudioCodecType::PCM32Float, rtp_peer::Codec::PcmFloat, false},
    {"Pcm32Float", AudioCodecType::PCM32Float, rtp_peer::Codec::PcmFloat, true},
    {"CompressedPcm", AudioCodecType::CompressedPCM, rtp_peer::Codec::CompressedPcm, false},
    {"CompressedPcm", AudioCodecType::CompressedPCM, rtp_peer::Codec::CompressedPcm, true},
    {"Opus", AudioCodecType::OPUS, rtp_peer::Codec::Opus, false},
    {"Opus", AudioCodecType::OPUS, rtp_peer::Codec::Opus, true},
};
INSTANTIATE_TEST_SUITE_P(Streams, AudioPathAllocationTest, testing::ValuesIn(kStreams), CaseName);

}  // namespace
}  // namespace Media
