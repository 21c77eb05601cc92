// MPEG encoding speed as a realtime factor (seconds of audio per second of work): our layer III
// and layer II encoders beside the lame and twolame programs on the same 10 s WAV file (16-bit
// stereo, 44.1 kHz), at the same settings (layer III 128 kbit/s CBR joint stereo quality 3;
// layer II 192 kbit/s joint stereo). The programs also read the WAV and write their file and
// start a process, which is why they are a reference and not a baseline.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/codecs/mpeg/mpeg_encoder.h"

extern char** environ;

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 10.0;
constexpr size_t kFrames = size_t(kRate * kSeconds);

const std::vector<int16_t>& Samples() {
  static const std::vector<int16_t> samples = [] {
    std::vector<int16_t> s(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
      // A chord with some noise, so that the psychoacoustic models have work to do.
      const double t = double(i) / kRate;
      const double music = 0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 330 * t) +
                           0.1 * std::sin(2 * M_PI * 1760 * t);
      const double noise = (double((i * 2654435761u) % 65536) / 32768.0 - 1.0) * 0.02;
      s[2 * i] = int16_t(32767 * (music + noise));
      s[2 * i + 1] = int16_t(32767 * (music * 0.8 - noise));
    }
    return s;
  }();
  return samples;
}

// A folder of this run's files, removed at exit.
struct RunFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("mpeg-bench-" + std::to_string(getpid()));
  RunFolder() { std::filesystem::create_directories(path); }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& WorkFolder() {
  static const RunFolder folder;
  return folder.path;
}

// The samples as a canonical 16-bit stereo WAV file.
const std::string& WavPath() {
  static const std::string path = [] {
    const std::string p = (WorkFolder() / "in.wav").string();
    std::ofstream out(p, std::ios::binary);
    auto le32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t dataSize = uint32_t(Samples().size() * 2);
    out.write("RIFF", 4);
    le32(dataSize + 36);
    out.write("WAVEfmt ", 8);
    le32(16);
    le16(1);
    le16(2);
    le32(kRate);
    le32(kRate * 4);
    le16(4);
    le16(16);
    out.write("data", 4);
    le32(dataSize);
    out.write(reinterpret_cast<const char*>(Samples().data()), dataSize);
    return p;
  }();
  return path;
}

bool RunQuiet(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void ReportRealtime(benchmark::State& state) {
  state.counters["realtime_x"] =
      benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

MPEG::EncoderParams Settings(uint16_t layer, int32_t bitRate) {
  MPEG::EncoderParams p;
  p.Defaults(layer);
  p.InSampleRate = kRate;
  p.Mode = 1;
  p.BitRate = bitRate;
  p.Flags = MPEG::kFlagCbr;
  return p;
}

void EncodeAll(MPEG::Encoder& encoder) {
  const int piece = 4410;
  std::vector<uint8_t> out(encoder.MaxOutputBytes(piece));
  size_t bytes = 0;
  for (size_t first = 0; first < kFrames; first += piece) {
    int written = 0;
    encoder.EncodeInterleaved(Samples().data() + 2 * first, piece, out.data(), int(out.size()),
                              written);
    bytes += size_t(written);
  }
  int written = 0;
  encoder.Flush(out.data(), int(out.size()), written);
  benchmark::DoNotOptimize(bytes + size_t(written));
}

void BM_Layer3Encoder(benchmark::State& state) {
  for (auto _ : state) {
    auto encoder = MPEG::Encoder::Create(Settings(3, 128));
    EncodeAll(*encoder);
  }
  ReportRealtime(state);
}

void BM_LameProgram(benchmark::State& state) {
  const std::string out = (WorkFolder() / "out.mp3").string();
  for (auto _ : state) {
    if (!RunQuiet({"lame", "--quiet", "-b", "128", "--cbr", WavPath(), out})) {
      state.SkipWithError("lame did not run");
      break;
    }
  }
  ReportRealtime(state);
}

void BM_Layer2Encoder(benchmark::State& state) {
  for (auto _ : state) {
    auto encoder = MPEG::Encoder::Create(Settings(2, 192));
    EncodeAll(*encoder);
  }
  ReportRealtime(state);
}

void BM_TwoLameProgram(benchmark::State& state) {
  const std::string out = (WorkFolder() / "out.mp2").string();
  for (auto _ : state) {
    if (!RunQuiet({"twolame", "--quiet", "-b", "192", WavPath(), out})) {
      state.SkipWithError("twolame did not run");
      break;
    }
  }
  ReportRealtime(state);
}

BENCHMARK(BM_Layer3Encoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LameProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer2Encoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoLameProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
