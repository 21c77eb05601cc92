// The audio path allocates nothing in its steady state. The RTP audio client runs its emulation
// devices on the manual clock, with both audio loggers on, the program's debug log at the level
// that writes the once-a-minute reports and the receivers' verbose lines and ratio trace on (as the
// program's run script sets them), and streams to and from the RTP test peer of tools/ over
// UDP (to one server address or two), or over a real control link, plain or TLS, to a server side
// in this process that runs the link's own classes. After a second of warm-up, one second of audio
// that holds a whole wall-clock minute's turn (and with it every once-a-minute report) is counted
// thread by thread: the device threads (capture with its encoder, packetizer and send; playback
// with its pull and resampler; the loggers' hand-over), the socket loops (the RTP sockets', or the
// links' at both ends, which read and write the frames) and the thread that hands the server's
// packets to its link must not allocate once. The server's packets come late once in the counted
// second, so that the playback runs its stretch buffer dry and writes the underflow line. Some cases
// add what happens less often: the device clocks stall for longer than their sync managers catch
// up (each writes its "Sync FAIL" line and starts again), or the socket loops' own log streams are
// on (the loops write a line at every wait, a packet's worth). Each case prints its allocations
// per packet, thread by thread, and beside them what the TLS library allocates inside its own
// calls.

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log/c_debug_log.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/threads/lock_logging.h"
#include "foundation/time/clock.h"
#include "ingest/audio/client/rtp_audio_client.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "links/packet_pipe_manager.h"
#include "media/codecs/codec_parameters.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "net/loop/net_manager.h"
#include "rtp_packetizer.h"
#include "rtpgraph/receive/rtp_stretch_receiver.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "rtpgraph/support/render_counter.h"
#include "rtpgraph/transceiver/rtp_stretch_transceiver.h"
#include "support/allocation_counter.h"
#include "support/free_port.h"
#include "support/process_tls.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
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
// The wall clock turns a minute halfway through the counted second: every once-a-minute report
// (the device clocks', the socket loops', the receivers') falls due inside it.
constexpr int kStepsToTheMinute = kWarmUpSteps + kCountedSteps / 2;
constexpr int64_t kWallTimeAtStart =
    foundation::ManualClock::kDefaultWallTime100ns - int64_t{kStepsToTheMinute} * static_cast<int64_t>(kStepTicks);
// The server's packets of these steps are held back and sent with the first step after them: the
// playback finds its stretch buffer (40 ms) empty.
constexpr int kLateFrom = kWarmUpSteps + 20;
constexpr int kLateSteps = 8;
// The device clocks' once-a-minute report, which shows that the counted second held one.
constexpr std::wstring_view kClockReport = L"STATISTICS: Device.AudioManager.Sync.OutSyncWait";
// A stalled case's clocks stand still this many periods at this step, after the minute's turn:
// more than the twenty late periods a sync manager catches up.
constexpr int kStallFrom = kStepsToTheMinute + 20;
constexpr int kStallPeriods = 25;
constexpr std::wstring_view kSyncTimeout = L": Sync FAIL. Internal sync timeout.";
// The socket loops' line at every wait, written while their log streams are on.
constexpr std::wstring_view kLoopWait = L": Wait for socket events: active = ";
// The stretch buffer's once-a-second ratio trace and its line of a pull that found too little.
constexpr std::wstring_view kRatioTrace = L": HandleRatio: r_fix=";
constexpr std::wstring_view kUnderflow = L": Total underflow";
// The test's own line, behind every line queued before it.
constexpr std::wstring_view kMarker = L"allocation test: lines queued so far";
// The loggers' blocks: 100 ms of 16-bit mono.
constexpr int kStepsPerLogBlock = 10;
constexpr uint64_t kLogBlockBytes = kFrames * kStepsPerLogBlock * 2;

// The threads that carry audio: the devices' clocks and the socket loops of the stream's sockets
// or of both ends of the control link.
const std::vector<std::string> kAudioThreads{"SyncManager", "NetLoop", "NetPost"};

// How the stream travels: RTP over UDP to one server address or to two (both get every packet), or
// as binary frames over the control link, on TCP or TLS ("streaming-protocol" RtpOverTcp).
enum class Transport { Udp, TwoUdp, Tcp, Tls };

// What else the counted second holds: the device clocks stall once, or the socket loops log.
enum class Extra { None, ClocksStall, LoopsLog };

struct StreamCase {
  const char* name;
  AudioCodecType type;
  rtp_peer::Codec peerCodec;
  Transport transport;
  Extra extra = Extra::None;
};

bool OverLink(Transport transport) { return transport == Transport::Tcp || transport == Transport::Tls; }

const char* TransportName(Transport transport) {
  switch (transport) {
    case Transport::Udp:
      return "OverUdp";
    case Transport::TwoUdp:
      return "ToTwoUdpAddresses";
    case Transport::Tcp:
      return "OverTcpLink";
    case Transport::Tls:
      return "OverTlsLink";
  }
  return "";
}

const char* ExtraName(Extra extra) {
  switch (extra) {
    case Extra::None:
      return "";
    case Extra::ClocksStall:
      return "WhenTheClocksStall";
    case Extra::LoopsLog:
      return "WithTheLoopsLogging";
  }
  return "";
}

std::string Name(const StreamCase& stream) {
  return std::string(stream.name) + TransportName(stream.transport) + ExtraName(stream.extra);
}

void PrintTo(const StreamCase& stream, std::ostream* out) { *out << Name(stream); }

std::string CaseName(const testing::TestParamInfo<StreamCase>& info) { return Name(info.param); }

// The program's debug log, at the level that writes the once-a-minute reports, with the receivers'
// verbose lines and ratio trace on, installed as the process log; nothing goes to disk. With
// `loopsLog`, the socket loops made while it is at its first level (4) log too. Counts the lines
// that hold `kClockReport`, `kRatioTrace`, `kUnderflow`, `kSyncTimeout` and `kLoopWait`.
class ReportingDebugLog final : public IDebugLogEntrySniffer {
 public:
  explicit ReportingDebugLog(bool loopsLog) {
    DebugLogSettings settings;
    settings.logFolder = _folder.Path().wstring();
    settings.LoggingLevel = loopsLog ? 4 : 3;
    settings.WriteToDisk = false;
    _log = CDebugLog::CreateWithSettings(settings, settings.logFolder.c_str());
    _log->SetLogStreamState(L"*.Receiver.Trace", true);
    _log->SetLogStreamState(L"*.Receiver.Log", true);
    if (loopsLog) _log->SetLogStreamState(L"NetManager", true);
    _sniffer = _log->AddEntrySniffer(this);
    SetEnvironmentDebugLogProvider([log = _log] { return log; });
  }
  ~ReportingDebugLog() override {
    SetEnvironmentDebugLogProvider(nullptr);
    _log->RemoveEntrySniffer(_sniffer);
  }
  ReportingDebugLog(const ReportingDebugLog&) = delete;
  ReportingDebugLog& operator=(const ReportingDebugLog&) = delete;

  // On the log's writer thread.
  void OnEntry(const LogEntry& entry) override {
    if (entry.text.find(kClockReport) != std::wstring::npos) _clockReports.fetch_add(1);
    if (entry.text.find(kRatioTrace) != std::wstring::npos) _traces.fetch_add(1);
    if (entry.text.find(kUnderflow) != std::wstring::npos) _underflows.fetch_add(1);
    if (entry.text.find(kSyncTimeout) != std::wstring::npos) _syncTimeouts.fetch_add(1);
    if (entry.text.find(kLoopWait) != std::wstring::npos) _loopWaits.fetch_add(1);
    if (entry.text == kMarker) _marksSeen.fetch_add(1);
  }
  // Every line queued before this call has reached the sniffer; false after 5 s.
  bool WaitForQueued() {
    const uint64_t mark = ++_marksWritten;
    _log->WriteAlways(kMarker);
    return test_support::WaitFor([&] { return _marksSeen.load() >= mark; }, 5s);
  }
  bool WaitForClockReport() const {
    return test_support::WaitFor([this] { return _clockReports.load() > 0; }, 5s);
  }
  uint64_t Traces() const { return _traces.load(); }
  uint64_t SyncTimeouts() const { return _syncTimeouts.load(); }
  uint64_t LoopWaits() const { return _loopWaits.load(); }
  uint64_t Underflows() const { return _underflows.load(); }
  // Once the lines counted reach these numbers; false after 5 s.
  bool WaitForLines(uint64_t traces, uint64_t underflows) const {
    return test_support::WaitFor([&] { return _traces.load() >= traces && _underflows.load() >= underflows; }, 5s);
  }

 private:
  test_support::TempFolder _folder{"allocations-log"};
  std::shared_ptr<CDebugLog> _log;
  uint64_t _sniffer = 0;
  std::atomic<uint64_t> _clockReports{0};
  std::atomic<uint64_t> _traces{0};
  std::atomic<uint64_t> _underflows{0};
  std::atomic<uint64_t> _syncTimeouts{0};
  std::atomic<uint64_t> _loopWaits{0};
  uint64_t _marksWritten = 0;
  std::atomic<uint64_t> _marksSeen{0};
};

// One end's receiver of link events: the accepted link at the server's end, the connect at the
// client's.
class LinkEvents final : public Network::IJsonTcpReceiver {
 public:
  void OnIncomingConnect(const Network::JsonTcpConnectPtr& connect) override { Set(connect); }
  void OnConnected(const Network::JsonTcpConnectPtr& connect) override { Set(connect); }
  void OnDisconnected(const Network::JsonTcpConnectPtr&) override {}
  void OnMessage(const Network::JsonTcpConnectPtr&, const Network::JsonMsgPtr&) override {}
  void OnError(const Network::JsonTcpConnectPtr&, ErrInfo error) override { error.MarkHandled(); }

  // The link once it is up; null after 5 s without.
  Network::JsonTcpConnectPtr WaitForLink() {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, 5s, [&] { return _link != nullptr; });
    return _link;
  }

 private:
  void Set(const Network::JsonTcpConnectPtr& connect) {
    {
      std::lock_guard lock(_mutex);
      _link = connect;
    }
    _changed.notify_all();
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  Network::JsonTcpConnectPtr _link;
};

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

// Takes the packets that come out of the server's end of the link, and drops them.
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
    if (OverLink(stream.transport)) {
      ASSERT_NO_FATAL_FAILURE(ConnectLink(stream.transport == Transport::Tls));
    }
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
    if (OverLink(stream.transport)) {
      params.UseTcp = true;
      params.SendTransport.PipeName = kClientSendPipe;
      params.RecvTransport.PipeName = kClientReceivePipe;
    } else {
      params.RecvTransport.Address1 = Network::SockAddr(L"127.0.0.1", ingestPort_);
      params.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", server_.Port());
      if (stream.transport == Transport::TwoUdp) {
        params.SendTransport.Address2 = Network::SockAddr(L"127.0.0.2", secondServer_.Port());
      }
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
    options.format.overPipe = OverLink(stream.transport);
    options.ssrc = OverLink(stream.transport) ? 0 : server_.Port();
    peer_ = std::make_unique<rtp_peer::RtpPacketizer>(options);
    isPcm_ = rtp_peer::IsPcm(stream.peerCodec);

    // Both device clocks sleep on their first tick before the test moves the clock: a clock
    // thread that read the time before the first step and armed its deadline after it would
    // sleep a hair past the step, on a deadline the test never reaches.
    ASSERT_TRUE(clock_.WaitForDeadlineCount(clock_.PerfCounter() + kStepTicks, 2, 5s));
  }

  void TearDown() override {
    if (client_) {
      client_->StopAudioInternal(true);
      client_->Deinit(false);
      client_.reset();
    }
    if (serverOut_) serverOut_->ReleaseReceiver(&serverSink_);
    if (serverIn_) serverIn_->ReleaseReceiver(&serverSink_);
    for (const Network::JsonTcpConnectPtr& link : {clientLink_, serverLink_}) {
      if (link) link->ReleasePipes();
    }
    if (clientLinks_) clientLinks_->Stop();
    if (serverLinks_) serverLinks_->Stop();
    SetLockLoggingEnabled(true);
  }

  // A control link from the client's end to the server's, each end a link manager on a socket loop
  // of its own as in the program and in a server. The client's end carries the client's pipes; the
  // server's end takes the client's packets into a sink and sends what the test pushes into it.
  void ConnectLink(bool tls) {
    if (tls) {
      // The process's TLS files, set before its first session; the TLS library's allocations
      // inside its own calls are counted apart.
      net_test::ProcessTls::Get();
      ASSERT_TRUE(test_support::TlsLibraryAllocationsTold());
    }
    Network::JsonTcpManagerParams clientParams;
    clientParams.Receiver = &clientEvents_;
    clientLinks_ = Network::JsonTcpManager::Create(ComponentInfo{L"IngestLinks"}, 1, clientLoop_, nullptr);
    ASSERT_TRUE(clientLinks_->Init(clientParams).IsOk());
    ASSERT_TRUE(clientLinks_->Start().IsOk());
    Network::JsonTcpManagerParams serverParams;
    serverParams.Receiver = &serverEvents_;
    serverLinks_ = Network::JsonTcpManager::Create(ComponentInfo{L"ServerLinks"}, 2, serverLoop_, nullptr);
    ASSERT_TRUE(serverLinks_->Init(serverParams).IsOk());
    ASSERT_TRUE(serverLinks_->Start().IsOk());
    ASSERT_TRUE(serverLinks_->StartListen(Network::SockAddr(L"127.0.0.1", 0), tls).IsOk());

    Network::JsonTcpConnectPtr link;
    ErrInfo made = clientLinks_->CreateClientConnect(link, Network::SockAddr(), serverLinks_->GetListenAddress(),
                                                     L"server", tls, L"");
    ASSERT_TRUE(made.IsOk()) << made.GetText().c_str();
    clientLink_ = clientEvents_.WaitForLink();
    serverLink_ = serverEvents_.WaitForLink();
    ASSERT_NE(clientLink_, nullptr);
    ASSERT_NE(serverLink_, nullptr);
    clientLink_->SetOutPipe(*pipes_, kClientSendPipe);
    clientLink_->SetInPipe(*pipes_, kClientReceivePipe);
    serverLink_->SetInPipe(serverPipes_, L"server.from_client");
    serverIn_ = serverPipes_.RegisterReceiver(L"server.from_client", &serverSink_);
    serverIn_->AddReceiver(&serverSink_, &serverSink_);
    serverLink_->SetOutPipe(serverPipes_, L"server.to_client");
    serverOut_ = serverPipes_.RegisterReceiver(L"server.to_client", &serverSink_);
  }

  // One step of 10 ms: the server's packets of the step go out and are taken in (those of the
  // late steps are held back and go out with the step after them), then both device clocks tick
  // once. What the server's end of a link does with them on this thread is counted in `sends`.
  void Step(int step, test_support::ThisThreadAllocations* sends, uint64_t& sendAllocations) {
    std::vector<float> tone(kFrames * kChannels);
    for (uint32_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(static_cast<uint64_t>(step) * kFrames + i) / kRate;
      for (uint32_t c = 0; c < kChannels; ++c) tone[i * kChannels + c] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
    }
    std::vector<rtp_peer::Bytes> written;
    peer_->Write(tone.data(), kFrames, written);
    lateRenders_ += isPcm_ ? written.size() : 1;
    held_.insert(held_.end(), written.begin(), written.end());
    const Transport transport = GetParam().transport;
    if (step >= kLateFrom && step < kLateFrom + kLateSteps) {
      AdvanceClocks(step);
      return;
    }
    const std::vector<rtp_peer::Bytes> datagrams = std::move(held_);
    held_.clear();
    expectedRenders_ += lateRenders_;
    lateRenders_ = 0;
    if (OverLink(transport)) {
      std::vector<Network::PacketPtr> packets;
      for (const rtp_peer::Bytes& datagram : datagrams) {
        packets.push_back(Network::Packet::Create(datagram.size()));
        packets.back()->Append(datagram.data(), datagram.size());
      }
      const uint64_t before = sends != nullptr ? sends->Count() : 0;
      for (Network::PacketPtr& packet : packets) serverOut_->Push(packet);
      if (sends != nullptr) sendAllocations += sends->Count() - before;
    } else {
      for (const rtp_peer::Bytes& datagram : datagrams) ASSERT_TRUE(server_.SendTo("127.0.0.1", ingestPort_, datagram));
    }
    ASSERT_TRUE(renders_.WaitFor(expectedRenders_)) << "step " << step;
    AdvanceClocks(step);
  }

  // Both device clocks tick once (or stall, and start again); the client's packets of the tick
  // are taken in by the server.
  void AdvanceClocks(int step) {
    const Transport transport = GetParam().transport;
    const bool stall = GetParam().extra == Extra::ClocksStall && step == kStallFrom;
    clock_.AdvanceTicks(stall ? kStallPeriods * kStepTicks : kStepTicks);
    ASSERT_TRUE(clock_.WaitForDeadlineCount(clock_.PerfCounter() + kStepTicks, 2, 5s)) << "step " << step;
    ASSERT_TRUE(logBytes_.WaitFor(static_cast<uint64_t>(step / kStepsPerLogBlock) * kLogBlockBytes)) << "step " << step;
    if (!OverLink(transport)) server_.Receive(5ms, 1ms, [this](const uint8_t*, size_t) { ++sent_; });
    if (transport == Transport::TwoUdp) secondServer_.Receive(5ms, 1ms, [this](const uint8_t*, size_t) { ++sentToSecond_; });
  }

  uint64_t SentPackets() const { return OverLink(GetParam().transport) ? serverSink_.Packets() : sent_; }

  // A thread's name as the figures show it: the link's socket loops by their end.
  std::string Label(const test_support::ThreadAllocations& thread) const {
    const auto tid = static_cast<uint32_t>(thread.tid);
    if (clientLinks_ && tid == clientLoop_.GetServiceThreadId()) return thread.name + " (client's link end)";
    if (serverLinks_ && tid == serverLoop_.GetServiceThreadId()) return thread.name + " (server's link end)";
    return thread.name + " (" + std::to_string(thread.tid) + ")";
  }

  static constexpr std::wstring_view kClientSendPipe = L"allocations.to_tcp";
  static constexpr std::wstring_view kClientReceivePipe = L"allocations.from_tcp";

  ReportingDebugLog log_{GetParam().extra == Extra::LoopsLog};
  LogBytes logBytes_{fs::GetFS()};
  fs::ScopedFSOverride logBytesInstalled_{logBytes_};
  foundation::ManualClock clock_{kWallTimeAtStart};
  foundation::ScopedClock scopedClock_{clock_};
  const media::AudioSystemUse audioSystem_;
  test_support::TempFolder logs_;
  metrics::Registry registry_;
  const std::shared_ptr<Network::PacketPipeManager> pipes_ = std::make_shared<Network::PacketPipeManager>();
  rtp_peer::UdpSocket server_{"127.0.0.1", 0};
  rtp_peer::UdpSocket secondServer_{"127.0.0.2", 0};
  const uint16_t ingestPort_ = test_support::FreeUdpPort();
  // The control link's two ends, each on a socket loop of its own.
  Network::NetManager clientLoop_{L"IngestLinks", true, false};
  Network::NetManager serverLoop_{L"ServerLinks", true, false};
  LinkEvents clientEvents_;
  LinkEvents serverEvents_;
  std::shared_ptr<Network::JsonTcpManager> clientLinks_;
  std::shared_ptr<Network::JsonTcpManager> serverLinks_;
  Network::JsonTcpConnectPtr clientLink_;
  Network::JsonTcpConnectPtr serverLink_;
  Network::PacketPipeManager serverPipes_;
  PipeSink serverSink_;
  std::shared_ptr<Network::PacketPipe> serverIn_;
  std::shared_ptr<Network::PacketPipe> serverOut_;
  rtp_graph_test::RenderCounter renders_;
  std::unique_ptr<rtp_peer::RtpPacketizer> peer_;
  bool isPcm_ = true;
  uint64_t expectedRenders_ = 0;
  // The server's datagrams not yet sent, and the renders they make.
  std::vector<rtp_peer::Bytes> held_;
  uint64_t lateRenders_ = 0;
  uint64_t sent_ = 0;
  uint64_t sentToSecond_ = 0;
  std::unique_ptr<RtpAudioClient> client_;
};

TEST_P(AudioPathAllocationTest, ASecondOfAudioAfterTheWarmUpAllocatesNothing) {
  uint64_t serverSends = 0;
  for (int step = 0; step < kWarmUpSteps; ++step) ASSERT_NO_FATAL_FAILURE(Step(step, nullptr, serverSends));
  const uint64_t sentBefore = SentPackets();
  const uint64_t sentToSecondBefore = sentToSecond_;

  ASSERT_TRUE(log_.WaitForQueued());
  const uint64_t tracesBefore = log_.Traces();
  const uint64_t underflowsBefore = log_.Underflows();
  const uint64_t loopWaitsBefore = log_.LoopWaits();

  test_support::AllocationWindow window;
  test_support::ThisThreadAllocations sends;
  for (int step = kWarmUpSteps; step < kWarmUpSteps + kCountedSteps; ++step) {
    ASSERT_NO_FATAL_FAILURE(Step(step, &sends, serverSends));
  }
  const std::vector<test_support::ThreadAllocations> threads = window.Stop();

  // The figures: allocations per packet the client sent (one a period), thread by thread.
  const double packets = static_cast<double>(kCountedSteps);
  for (const test_support::ThreadAllocations& thread : threads) {
    if (std::find(kAudioThreads.begin(), kAudioThreads.end(), thread.name) == kAudioThreads.end()) continue;
    printf("[ FIGURES  ] %s: %s %.2f allocations per packet, %.2f more by the TLS library\n", Name(GetParam()).c_str(),
           Label(thread).c_str(), static_cast<double>(thread.count) / packets, static_cast<double>(thread.tlsLibrary) / packets);
  }
  if (OverLink(GetParam().transport)) {
    printf("[ FIGURES  ] %s: server's sends (test thread) %.2f allocations per packet\n",
           Name(GetParam()).c_str(), static_cast<double>(serverSends) / packets);
  }

  const std::string allocated = test_support::DescribeAllocations(threads, kAudioThreads);
  EXPECT_TRUE(allocated.empty()) << allocated;
  EXPECT_EQ(serverSends, 0u) << "the server's end of the link allocated as it sent";
  // The paths ran: packets went out every period (to both addresses when there are two) and the
  // server's came in, and the window held the device clocks' once-a-minute report.
  EXPECT_GE(SentPackets() - sentBefore, static_cast<uint64_t>(kCountedSteps));
  if (GetParam().transport == Transport::TwoUdp) {
    EXPECT_GE(sentToSecond_ - sentToSecondBefore, static_cast<uint64_t>(kCountedSteps));
  }
  EXPECT_TRUE(log_.WaitForClockReport());
  // The lines of the stretch buffer were written, past their level checks: its ratio trace and
  // the underflow of the late packets.
  EXPECT_TRUE(log_.WaitForLines(tracesBefore + 1, underflowsBefore + 1))
      << "ratio traces " << log_.Traces() - tracesBefore << ", underflow lines " << log_.Underflows() - underflowsBefore;
  // And the lines of the case's extra: both device clocks said they had stalled, or the loops
  // logged their waits.
  ASSERT_TRUE(log_.WaitForQueued());
  EXPECT_EQ(log_.SyncTimeouts(), GetParam().extra == Extra::ClocksStall ? 2u : 0u);
  if (GetParam().extra == Extra::LoopsLog) {
    EXPECT_GE(log_.LoopWaits() - loopWaitsBefore, static_cast<uint64_t>(kCountedSteps / 2));
  }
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
    {"Pcm16", AudioCodecType::PCM16Fixed, rtp_peer::Codec::Pcm16, Transport::Udp},
    {"Pcm16", AudioCodecType::PCM16Fixed, rtp_peer::Codec::Pcm16, Transport::TwoUdp},
    {"Pcm16", AudioCodecType::PCM16Fixed, rtp_peer::Codec::Pcm16, Transport::Tcp},
    {"Pcm16", AudioCodecType::PCM16Fixed, rtp_peer::Codec::Pcm16, Transport::Tls},
    {"Pcm24", AudioCodecType::PCM24Fixed, rtp_peer::Codec::Pcm24, Transport::Udp},
    {"Pcm24", AudioCodecType::PCM24Fixed, rtp_peer::Codec::Pcm24, Transport::TwoUdp},
    {"Pcm24", AudioCodecType::PCM24Fixed, rtp_peer::Codec::Pcm24, Transport::Tcp},
    {"Pcm24", AudioCodecType::PCM24Fixed, rtp_peer::Codec::Pcm24, Transport::Tls},
    {"Pcm32Float", AudioCodecType::PCM32Float, rtp_peer::Codec::PcmFloat, Transport::Udp},
    {"Pcm32Float", AudioCodecType::PCM32Float, rtp_peer::Codec::PcmFloat, Transport::TwoUdp},
    {"Pcm32Float", AudioCodecType::PCM32Float, rtp_peer::Codec::PcmFloat, Transport::Tcp},
    {"Pcm32Float", AudioCodecType::PCM32Float, rtp_peer::Codec::PcmFloat, Transport::Tls},
    {"CompressedPcm", AudioCodecType::CompressedPCM, rtp_peer::Codec::CompressedPcm, Transport::Udp},
    {"CompressedPcm", AudioCodecType::CompressedPCM, rtp_peer::Codec::CompressedPcm, Transport::TwoUdp},
    {"CompressedPcm", AudioCodecType::CompressedPCM, rtp_peer::Codec::CompressedPcm, Transport::Tcp},
    {"CompressedPcm", AudioCodecType::CompressedPCM, rtp_peer::Codec::CompressedPcm, Transport::Tls},
    {"Opus", AudioCodecType::OPUS, rtp_peer::Codec::Opus, Transport::Udp},
    {"Opus", AudioCodecType::OPUS, rtp_peer::Codec::Opus, Transport::TwoUdp},
    {"Opus", AudioCodecType::OPUS, rtp_peer::Codec::Opus, Transport::Tcp},
    {"Opus", AudioCodecType::OPUS, rtp_peer::Codec::Opus, Transport::Tls},
    {"Pcm16", AudioCodecType::PCM16Fixed, rtp_peer::Codec::Pcm16, Transport::Udp, Extra::ClocksStall},
    {"Opus", AudioCodecType::OPUS, rtp_peer::Codec::Opus, Transport::Tcp, Extra::ClocksStall},
    {"Pcm16", AudioCodecType::PCM16Fixed, rtp_peer::Codec::Pcm16, Transport::Udp, Extra::LoopsLog},
    {"Opus", AudioCodecType::OPUS, rtp_peer::Codec::Opus, Transport::Tls, Extra::LoopsLog},
};
INSTANTIATE_TEST_SUITE_P(Streams, AudioPathAllocationTest, testing::ValuesIn(kStreams), CaseName);

}  // namespace
}  // namespace Media
