// Media files, each beside its reference in the same run:
//  - 10 s of a 44.1 kHz stereo 128 kbit/s MP3 (lame) through the MPEG media file and its
//    conversion chain to 48 kHz stereo 32-bit float, as a realtime factor, beside LAME's decoder
//    called bare on the file's frames and soxr_process at the chain's quality, float in and out;
//  - the time from opening a one-hour variable-bit-rate MP3 and a two-hour constant-bit-rate one
//    (every frame indexed) to the first buffer, each beside ffprobe's run on the same file
//    (process start included);
//  - opening 64 MiB of MPEG sync words that never chain into a stream and opening a 64 MiB MP3,
//    beside reading either file whole: opening should cost about what reading costs.

#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <soxr.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/fs/fs_instance.h"
#include "media/buffers/media_buffer.h"
#include "media/files/media_file_factory.h"
#include "media/impl/library_init_term.h"
#include "support/mpeg_frame_spans.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace {

constexpr double kSeconds = 10.0;
constexpr uint32_t kInputRate = 44100;
constexpr uint32_t kOutputRate = 48000;

const media::impl::LibraryInitTerm g_library;
const fs::ScopedFSUser g_fsUser;

std::string Folder() {
  static const std::string folder = [] {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench-media-file";
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

bool Run(const std::vector<std::string>& argv) { return test_support::RunTool(argv).exitCode == 0; }

// 10 s of a sweep per channel, encoded by lame at 128 kbit/s.
const std::string& TenSecondMp3() {
  static const std::string path = [] {
    const std::string source = Folder() + "/ten.wav";
    const std::string mp3 = Folder() + "/ten.mp3";
    Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", "10", "sine", "150-5000", "sine",
         "4000-300", "vol", "0.5"});
    Run({"lame", "--quiet", "-b", "128", source, mp3});
    return mp3;
  }();
  return path;
}

// `seconds` of sox's sweeps piped into lame with `lameOptions`, made once as `name` in the bench
// folder.
std::string SweepMp3(const std::string& name, int seconds, const std::string& lameOptions) {
  const std::string mp3 = Folder() + "/" + name;
  if (!std::filesystem::exists(mp3)) {
    Run({"sh", "-c",
         "sox -n -r 44100 -c 2 -b 16 -t wav - synth " + std::to_string(seconds) +
             " sine 100-8000 sine 7000-200 vol 0.5 2>/dev/null | lame --quiet " + lameOptions + " - " + mp3});
  }
  return mp3;
}

// One hour of variable bit rate.
const std::string& HourVbrMp3() {
  static const std::string path = SweepMp3("hour-vbr.mp3", 3600, "-V 5 -q 7");
  return path;
}

// Two hours of a constant bit rate, 128 kbit/s.
const std::string& TwoHourCbrMp3() {
  static const std::string path = SweepMp3("two-hours-cbr.mp3", 7200, "-b 128 -q 7");
  return path;
}

void ReportRealtime(benchmark::State& state) {
  state.counters["realtime_x"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FileThroughChain(benchmark::State& state) {
  const std::wstring path = std::filesystem::path(TenSecondMp3()).wstring();
  media::MediaFilePtr file = media::OpenMediaFile(path);
  if (!file ||
      !file->SetupAudioStreaming(0, std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, kOutputRate, 2),
                                 L"bench")) {
    state.SkipWithError("the MP3 does not open");
    return;
  }
  uint64_t frames = 0;
  for (auto _ : state) {
    file->SetPositionBySeconds(0.0);
    for (;;) {
      media::MediaBuffer buffer;
      file->GetMediaData(buffer);
      if (!buffer.Audio) break;
      frames += buffer.Audio->GetNumFrames();
    }
  }
  state.counters["frames_out"] = double(frames) / double(state.iterations());
  ReportRealtime(state);
}
BENCHMARK(BM_FileThroughChain)->Unit(benchmark::kMillisecond);

void Quiet(const char*, va_list) {}

void BM_BareHipAndSoxr(benchmark::State& state) {
  const std::string stream = test_support::ReadBytes(TenSecondMp3());
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  const std::vector<std::pair<size_t, size_t>> frames = test_support::MpegFrameSpans(stream);
  if (frames.empty()) {
    state.SkipWithError("no frames");
    return;
  }
  std::vector<short> left(1152);
  std::vector<short> right(1152);
  std::vector<float> interleaved(2 * 1152);
  std::vector<float> output(2 * 4096);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);  // the stream resampler's recipe 4
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  for (auto _ : state) {
    hip_t hip = hip_decode_init();
    hip_set_errorf(hip, &Quiet);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(kInputRate, kOutputRate, 2, &error, &io, &quality, &runtime);
    for (const auto& [at, length] : frames) {
      const int samples = hip_decode1(hip, const_cast<unsigned char*>(bytes + at), length, left.data(), right.data());
      for (int i = 0; i < samples; ++i) {
        interleaved[2 * size_t(i)] = float(left[size_t(i)]) / 32768.0f;
        interleaved[2 * size_t(i) + 1] = float(right[size_t(i)]) / 32768.0f;
      }
      size_t used = 0;
      size_t produced = 0;
      if (samples > 0) {
        soxr_process(soxr, interleaved.data(), size_t(samples), &used, output.data(), output.size() / 2, &produced);
      }
    }
    benchmark::DoNotOptimize(output.data());
    soxr_delete(soxr);
    hip_decode_exit(hip);
  }
  ReportRealtime(state);
}
BENCHMARK(BM_BareHipAndSoxr)->Unit(benchmark::kMillisecond);

void OpenToFirstBuffer(benchmark::State& state, const std::string& file) {
  const std::wstring path = std::filesystem::path(file).wstring();
  uint64_t frames = 0;
  for (auto _ : state) {
    media::MediaFilePtr opened = media::OpenMediaFile(path);
    if (!opened || !opened->SetupAudioStreaming(
                       0, std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, kInputRate, 2), L"b")) {
      state.SkipWithError("the file does not open");
      return;
    }
    media::MediaBuffer buffer;
    opened->GetMediaData(buffer);
    if (buffer.Audio) frames = buffer.Audio->GetNumFrames();
    state.counters["duration_s"] = opened->GetDuration();
  }
  state.counters["first_frames"] = double(frames);
  state.counters["file_MB"] = double(std::filesystem::file_size(file)) / 1e6;
}

void Ffprobe(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    if (!Run({"ffprobe", "-v", "error", "-show_streams", "-show_format", path})) {
      state.SkipWithError("ffprobe failed");
      return;
    }
  }
}

void BM_OpenHourVbrToFirstBuffer(benchmark::State& state) { OpenToFirstBuffer(state, HourVbrMp3()); }
BENCHMARK(BM_OpenHourVbrToFirstBuffer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FfprobeHourVbr(benchmark::State& state) { Ffprobe(state, HourVbrMp3()); }
BENCHMARK(BM_FfprobeHourVbr)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenTwoHourCbrToFirstBuffer(benchmark::State& state) { OpenToFirstBuffer(state, TwoHourCbrMp3()); }
BENCHMARK(BM_OpenTwoHourCbrToFirstBuffer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FfprobeTwoHourCbr(benchmark::State& state) { Ffprobe(state, TwoHourCbrMp3()); }
BENCHMARK(BM_FfprobeTwoHourCbr)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint64_t kLargeFileBytes = uint64_t{64} << 20;

// 64 MiB of one MPEG-1 layer III header (128 kbit/s, 44.1 kHz) over and over: a sync word every
// four bytes, and no frame (417 bytes) ends where another header begins.
const std::string& SyncWordGarbage() {
  static const std::string path = [] {
    const std::string file = Folder() + "/sync-words.mp3";
    std::error_code error;
    if (std::filesystem::file_size(file, error) != kLargeFileBytes) {
      std::string block;
      for (int i = 0; i < (1 << 16); ++i) block += "\xFF\xFB\x90\x64";
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      for (uint64_t written = 0; written < kLargeFileBytes; written += block.size()) out << block;
    }
    return file;
  }();
  return path;
}

// A 64 MiB MP3: a minute at 320 kbit/s without tags (lame through ffmpeg), its frames repeated.
const std::string& LargeMp3() {
  static const std::string path = [] {
    const std::string file = Folder() + "/large.mp3";
    if (!std::filesystem::exists(file)) {
      const std::string minute = Folder() + "/minute.mp3";
      Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=60", "-ac", "2", "-ar", "44100", "-c:a",
           "libmp3lame", "-b:a", "320k", "-write_xing", "0", "-id3v2_version", "0", minute});
      const std::string frames = test_support::ReadBytes(minute);
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      for (uint64_t written = 0; !frames.empty() && written < kLargeFileBytes; written += frames.size()) out << frames;
    }
    return file;
  }();
  return path;
}

void OpenLargeFile(benchmark::State& state, const std::string& file) {
  const std::wstring path = std::filesystem::path(file).wstring();
  for (auto _ : state) {
    media::MediaFilePtr opened = media::OpenMediaFile(path);
    state.counters["opened"] = opened ? 1 : 0;
    state.counters["duration_s"] = opened ? opened->GetDuration() : 0.0;
  }
  state.counters["MB_per_s"] = benchmark::Counter(double(std::filesystem::file_size(file)) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// The file read whole in 64 KiB blocks, the yardstick of the opens.
void ReadLargeFile(benchmark::State& state, const std::string& file) {
  std::vector<char> block(64 * 1024);
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) benchmark::DoNotOptimize(block.data());
  }
  state.counters["MB_per_s"] = benchmark::Counter(double(std::filesystem::file_size(file)) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_OpenSyncWordGarbage(benchmark::State& state) { OpenLargeFile(state, SyncWordGarbage()); }
BENCHMARK(BM_OpenSyncWordGarbage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReadSyncWordGarbage(benchmark::State& state) { ReadLargeFile(state, SyncWordGarbage()); }
BENCHMARK(BM_ReadSyncWordGarbage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_OpenLargeMp3(benchmark::State& state) { OpenLargeFile(state, LargeMp3()); }
BENCHMARK(BM_OpenLargeMp3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReadLargeMp3(benchmark::State& state) { ReadLargeFile(state, LargeMp3()); }
BENCHMARK(BM_ReadLargeMp3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
