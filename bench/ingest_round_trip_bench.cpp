// Round-trip audio latency and CPU of the built program in loop-back mode (it sends back what
// it plays) beside a GStreamer RTP echo (udpsrc ! rtpjitterbuffer ! udpsink, default latency)
// in the same run. A probe streams 16-bit mono RTP at 48 kHz with a one-sample click every
// 500 ms, paced in real time, and takes the stream that comes back; each click's latency is the
// time between the instant its sample left and the instant it came back (packet times, moved
// by the sample's place in its packet), the click found as the peak of the returned audio
// against the click. The time reported is the mean latency; counters give p99 and the CPU the
// echo used (user + system time over wall time).
//
// The ingest runs on its emulation devices with the fake server pair (plain TCP) for control;
// the probe plays server A's RTP side itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_server_pair.h"
#include "foundation/text/utf8.h"
#include "ingest/app/ingest_entry.h"
#include "ingest/records/ingest_config.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_debug_data.h"
#include "ingest/records/user_preferences.h"
#include "rtp_header.h"
#include "rtp_sender.h"
#include "storage/filer/record_file_names.h"
#include "support/proc_cpu.h"
#include "support/temp_folder.h"
#include "udp_socket.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kPacketFrames = 480;  // 10 ms
constexpr double kClickPeriodMs = 500;
constexpr auto kRun = 20s;

struct Figures {
  std::vector<double> latenciesMs;
  double cpuPercent = 0;
};

pid_t Spawn(const std::vector<std::string>& args, const stdfs::path& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void End(pid_t pid, int signal) {
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Streams clicks to `to` from a socket bound on `bindAddress:bindPort` and times what returns on
// the same socket, for `run`; `echo` is the process whose CPU is measured.
Figures Probe(const std::string& bindAddress, uint16_t bindPort, const std::string& to, uint16_t toPort, pid_t echo,
              std::chrono::seconds run) {
  rtp_peer::UdpSocket socket(bindAddress, bindPort);
  std::mutex mutex;
  std::vector<Clock::time_point> sent;  // click k left at sent[k]
  std::vector<Clock::time_point> back;  // the n-th click that came back
  std::atomic<bool> sending{true};
  Figures figures;

  std::thread receiver([&] {
    std::optional<Clock::time_point> lastClick;
    while (sending) {
      socket.Receive(200ms, 0ms, [&](const uint8_t* data, size_t size) {
        const Clock::time_point now = Clock::now();
        rtp_peer::RtpHeader header;
        if (!rtp_peer::ReadRtpHeader(data, size, header) || size < rtp_peer::kRtpHeaderBytes + 2) return;
        const size_t samples = (size - rtp_peer::kRtpHeaderBytes) / 2;
        size_t peak = 0;
        int peakValue = 0;
        for (size_t i = 0; i < samples; ++i) {
          const uint8_t* sample = data + rtp_peer::kRtpHeaderBytes + 2 * i;
          const int value = std::abs(static_cast<int16_t>(sample[0] | (sample[1] << 8)));
          if (value > peakValue) peakValue = value, peak = i;
        }
        if (peakValue < 8000) return;  // a click smeared by resampling still peaks near 0.9
        // The packet's last sample is "now"; the click lies earlier by its distance to the end.
        const Clock::time_point at = now - std::chrono::microseconds((samples - 1 - peak) * 1000000 / kRate);
        if (lastClick && at - *lastClick < 250ms) return;
        lastClick = at;
        std::lock_guard lock(mutex);
        back.push_back(at);
      });
    }
  });

  rtp_peer::SenderOptions sender;
  sender.format.codec = rtp_peer::Codec::Pcm16;
  sender.format.sampleRate = kRate;
  sender.format.channels = 1;
  sender.format.packetMs = 10;
  sender.source = "impulse:" + std::to_string(static_cast<int>(kClickPeriodMs));
  sender.seconds = std::chrono::duration<double>(run).count();
  sender.firstTimestamp = 0;
  const double cpuBefore = test_support::ProcCpuSeconds(std::to_string(echo));
  const Clock::time_point start = Clock::now();
  const uint64_t clickFrames = kRate * static_cast<uint64_t>(kClickPeriodMs) / 1000;
  rtp_peer::RunSender(sender, [&](const rtp_peer::Bytes& datagram) {
    rtp_peer::RtpHeader header;
    rtp_peer::ReadRtpHeader(datagram.data(), datagram.size(), header);
    const uint64_t first = header.timestamp;
    if (first % clickFrames < kPacketFrames) {
      // The packet leaves when its last sample is made; the click is its sample first % clickFrames.
      const uint64_t offset = first % clickFrames == 0 ? 0 : clickFrames - first % clickFrames;
      std::lock_guard lock(mutex);
      sent.push_back(Clock::now() - std::chrono::microseconds((kPacketFrames - 1 - offset) * 1000000 / kRate));
    }
    socket.SendTo(to, toPort, datagram);
  });
  std::this_thread::sleep_for(1s);  // the last clicks come back
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  figures.cpuPercent = 100 * (test_support::ProcCpuSeconds(std::to_string(echo)) - cpuBefore) / wall;
  sending = false;
  receiver.join();

  // Each returned click belongs to the last click sent before it.
  std::lock_guard lock(mutex);
  for (const Clock::time_point& at : back) {
    auto it = std::upper_bound(sent.begin(), sent.end(), at);
    if (it == sent.begin()) continue;
    figures.latenciesMs.push_back(std::chrono::duration<double, std::milli>(at - *std::prev(it)).count());
  }
  return figures;
}

void Report(benchmark::State& state, const Figures& figures) {
  std::vector<double> sorted = figures.latenciesMs;
  std::sort(sorted.begin(), sorted.end());
  double mean = 0;
  for (double value : sorted) mean += value / static_cast<double>(sorted.size());
  const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  state.SetIterationTime(mean / 1000);
  state.counters["mean_ms"] = mean;
  state.counters["p99_ms"] = p99;
  state.counters["clicks"] = static_cast<double>(sorted.size());
  state.counters["cpu_pct"] = figures.cpuPercent;
  if (sorted.size() < 10) state.SkipWithError("too few clicks came back");
}

uint16_t FreeUdpPort(const std::string& address) {
  rtp_peer::UdpSocket probe(address, 0);
  return probe.Port();
}

template <typename V>
void WriteRecord(const stdfs::path& storage, const V& value) {
  std::string text;
  const std::wstring type(value.GetTypeName());
  if (!value.ToEntryText(text, type).IsOk()) return;
  std::ofstream(storage / WideToUtf8(Storage::MakeValueFileName(type, type)), std::ios::binary) << text;
}

// Argument 0: the offer's sync scheme NoSync (bypass buffer); 1: PtpOff (soxr buffer).
void IngestLoopBack(benchmark::State& state) {
  RegisterProgramStoredTypes();
  test_support::TempFolder folder("round-trip");
  const stdfs::path app = folder.Path();
  stdfs::create_hard_link(TREVANNA_PROGRAM_PATH, app / "trevanna");
  std::ofstream(app / "trevanna.log_settings.json") << R"({"LogFolderPath": ")" << app.string() << R"("})";

  fake_servers::PairOptions options;
  options.a = {{"127.0.0.1"}, 0, false};
  options.b = {{"127.0.0.3"}, 0, false};
  options.rtp.rtpPort = FreeUdpPort("127.0.0.1");
  options.rtp.syncScheme = state.range(0) == 0 ? "NoSync" : "PtpOff";
  fake_servers::FakeServerPair pair(options);
  pair.SetRecordHandler([&pair](const fake_servers::LinkRecord& record) {
    if (record.kind == fake_servers::LinkRecord::Kind::Json && record.Type() == "login" &&
        record.server == fake_servers::ServerId::A) {
      pair.PostTemplate(record.server, "server_mode");
      pair.PostTemplate(record.server, "connect");
    }
  });
  pair.Start();

  const uint16_t ingestPort = FreeUdpPort("127.0.0.1");
  stdfs::create_directories(app / "storage");
  QorIngest::IngestConfigValue config;
  config.ResetToDefaults();
  config.Id = L"latency";
  config.NumRtpChannels = 1;
  config.Version.BuildVersion = L"v0.9.0";
  WriteRecord(app / "storage", config);
  QorIngest::IngestConnectionInfoValue connection;
  connection.ResetToDefaults();
  connection.SelfRtpPort = ingestPort;
  connection.ServerTcpPortA = pair.Port(fake_servers::ServerId::A);
  connection.ServerTcpPortB = pair.Port(fake_servers::ServerId::B);
  connection.ServerSecureTcpA = connection.ServerSecureTcpB = false;
  WriteRecord(app / "storage", connection);
  QorIngest::UserPreferencesValue preferences;
  preferences.InputAudioDevice = {L"Sinus", ::AudioDeviceDirection::Capture, ::AudioDriverType::Emulation};
  preferences.OutputAudioDevice = {L"Null", ::AudioDeviceDirection::Playback, ::AudioDriverType::Emulation};
  WriteRecord(app / "storage", preferences);
  QorIngest::IngestDebugDataValue debug;
  debug.LoopBackAudio = true;
  WriteRecord(app / "storage", debug);

  const pid_t ingest = Spawn({(app / "trevanna").string(), "-runapp"}, app);
  const auto deadline = Clock::now() + 20s;
  while (!pair.WaitForMessage(fake_servers::ServerId::A, "login", 100ms).has_value() && Clock::now() < deadline) {
  }
  std::this_thread::sleep_for(1s);  // connect applied, streams opened
  for (auto _ : state) {
    Report(state, Probe("127.0.0.1", options.rtp.rtpPort, "127.0.0.1", ingestPort, ingest, kRun));
  }
  End(ingest, SIGINT);
  pair.Stop();
}

void GStreamerEcho(benchmark::State& state) {
  const uint16_t echoPort = FreeUdpPort("127.0.0.1");
  const uint16_t probePort = FreeUdpPort("127.0.0.1");
  const pid_t gst = Spawn({"gst-launch-1.0", "-q", "udpsrc", "address=127.0.0.1", "port=" + std::to_string(echoPort),
                           "caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=L16,channels=1",
                           "!", "rtpjitterbuffer", "!", "udpsink", "host=127.0.0.1",
                           "port=" + std::to_string(probePort)},
                          {});
  std::this_thread::sleep_for(1s);
  for (auto _ : state) {
    Report(state, Probe("127.0.0.1", probePort, "127.0.0.1", echoPort, gst, kRun));
  }
  End(gst, SIGINT);
}

BENCHMARK(IngestLoopBack)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GStreamerEcho)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
