// The two-clock harness by hand: one soxr stretch buffer between a producer and a consumer on
// two clocks, simulated, one CSV row per simulated second on stdout (or --csv FILE); plot it with
// scripts/plot-stretch.sh. The figures the run is held to go to stderr, with those of each stall
// when it has stalls (scripts/stall-table.sh condenses them).
//   stretch_harness [--side pull|push] [--resampler none|bez6|soxr] [--estimator 0|1]
//                   [--network-ppm P] [--device-ppm P] [--rate HZ] [--channels N]
//                   [--target-ms MS] [--size-ms MS] [--packet-ms MS] [--jitter-ms MS]
//                   [--burst-ms MS] [--burst-every S] [--pull-ms MS] [--seconds S] [--seed N]
//                   [--stalls KIND:MS,...] [--stall-every S] [--socket-queue-ms MS] [--csv FILE]
// A stall's KIND is hold (the consumer), restart (the device clock) or stop (the whole process).

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/metrics/registry.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"
#include "two_clock_harness.h"

namespace {

int Usage() {
  std::cerr << "usage: stretch_harness [--side pull|push] [--resampler none|bez6|soxr] [--estimator 0|1]\n"
               "         [--network-ppm P] [--device-ppm P] [--rate HZ] [--channels N] [--target-ms MS]\n"
               "         [--size-ms MS] [--packet-ms MS] [--jitter-ms MS] [--burst-ms MS] [--burst-every S]\n"
               "         [--pull-ms MS] [--seconds S] [--seed N] [--stalls hold|restart|stop:MS,...]\n"
               "         [--stall-every S] [--socket-queue-ms MS] [--csv FILE]\n";
  return 2;
}

// "restart:300,stop:1000": the stalls in the order they come.
std::vector<stretch_harness::Stall> StallsOption(const std::string& list) {
  std::vector<stretch_harness::Stall> stalls;
  size_t at = 0;
  while (at < list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, comma - at);
    const size_t colon = item.find(':');
    if (colon == std::string::npos) throw std::runtime_error("a stall is KIND:MS, not " + item);
    const unsigned long ms = std::stoul(item.substr(colon + 1));
    if (ms == 0 || ms > 600000) throw std::runtime_error("a stall lasts from 1 ms to 10 minutes, not " + item);
    stalls.push_back({stretch_harness::StallKindFromName(item.substr(0, colon)), static_cast<uint32_t>(ms)});
    at = comma + 1;
  }
  return stalls;
}

::RtpIoResamplerType ResamplerOption(const std::string& name) {
  if (name == "none") return ::RtpIoResamplerType::None;
  if (name == "bez6") return ::RtpIoResamplerType::Bez6;
  if (name == "soxr") return ::RtpIoResamplerType::Soxr;
  throw std::runtime_error("unknown resampler " + name);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.size() < 3 || argument.substr(0, 2) != "--" || i + 1 >= argc) return Usage();
    options[std::string(argument.substr(2))] = argv[++i];
  }
  auto option = [&](const char* name, const std::string& fallback) {
    const auto found = options.find(name);
    return found != options.end() ? found->second : fallback;
  };
  try {
    stretch_harness::TwoClockConfig config;
    config.Rate = static_cast<uint32_t>(std::stoul(option("rate", "48000")));
    config.Channels = static_cast<uint32_t>(std::stoul(option("channels", "2")));
    config.NetworkPpm = std::stod(option("network-ppm", "100"));
    config.DevicePpm = std::stod(option("device-ppm", "0"));
    config.PacketMs = static_cast<uint32_t>(std::stoul(option("packet-ms", "10")));
    config.JitterMs = std::stod(option("jitter-ms", "5"));
    config.BurstMs = static_cast<uint32_t>(std::stoul(option("burst-ms", "40")));
    config.BurstEverySeconds = std::stod(option("burst-every", "600"));
    config.PullMs = static_cast<uint32_t>(std::stoul(option("pull-ms", "10")));
    config.Stalls = StallsOption(option("stalls", ""));
    config.StallEverySeconds = std::stod(option("stall-every", "600"));
    config.SocketQueueMs = static_cast<uint32_t>(std::stoul(option("socket-queue-ms", "480")));
    config.Seconds = std::stod(option("seconds", "900"));
    config.Seed = static_cast<uint32_t>(std::stoul(option("seed", "1")));

    Network::RtpStreamSetup record;
    record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, config.Rate, config.Channels);
    record.RecvDelay = std::stoi(option("target-ms", "15"));
    record.RecvDelayMax = std::stoi(option("size-ms", "30"));
    record.SyncParams.ResamplerType = ResamplerOption(option("resampler", "bez6"));
    record.RealIoRatioEnabled = option("estimator", "1") != "0";
    record.ResampleOnPull = option("side", "pull") == "push" ? 0 : 1;
    record.Name = L"harness";
    metrics::Registry registry;
    const std::shared_ptr<Media::ISyncStretchBuffer> buffer = Media::CreateSoxrStretchBuffer(registry, record);
    if (!buffer) throw std::runtime_error("the stretch buffer did not initialise");

    const stretch_harness::RunRecord run = stretch_harness::Run(*buffer, config);
    if (options.count("csv")) {
      std::ofstream csv(options.at("csv"));
      stretch_harness::WriteCsv(csv, run.rows);
    } else {
      stretch_harness::WriteCsv(std::cout, run.rows);
    }
    stretch_harness::WriteFigures(std::cerr, stretch_harness::Judge(run.rows, config, record.RecvDelay));
    if (!config.Stalls.empty()) {
      stretch_harness::WriteStallFigures(std::cerr, stretch_harness::JudgeStalls(run, config, record.RecvDelay));
    }
  } catch (const std::exception& error) {
    std::cerr << "stretch_harness: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
