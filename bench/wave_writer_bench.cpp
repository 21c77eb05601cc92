// WAVE file writing speed: 10 s of 48 kHz 16-bit stereo in 100 ms blocks (the audio logger's
// block) through a WaveFileWriter2, beside plain write() calls of the same blocks into a file
// created and finished the same way: the writer syncs each finished file to disk, so the plain
// file is synced before it is closed too. Bytes per second count the samples.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/loggers/wave_file_writer2.h"

namespace {

constexpr size_t kBlockBytes = 48000 / 10 * 4;
constexpr int kBlocks = 100;

// A folder of this run's files, removed at exit.
struct RunFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("wave-bench-" + std::to_string(getpid()));
  RunFolder() { std::filesystem::create_directories(path); }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& Folder() {
  static const RunFolder folder;
  return folder.path;
}

const std::vector<uint8_t>& Block() {
  static const std::vector<uint8_t> block = [] {
    std::vector<uint8_t> b(kBlockBytes);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 31);
    return b;
  }();
  return block;
}

void BM_WaveFileWriter2(benchmark::State& state) {
  const std::wstring path = (Folder() / "writer.wav").wstring();
  for (auto _ : state) {
    auto writer = RIFF::CreateWaveFileWriter2(path);
    writer->Open(48000, 2, 16, false);
    for (int i = 0; i < kBlocks; ++i) writer->Write(Block().data(), Block().size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * int64_t(kBlockBytes));
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string path = (Folder() / "plain.raw").string();
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int i = 0; i < kBlocks; ++i) benchmark::DoNotOptimize(write(fd, Block().data(), Block().size()));
    fsync(fd);
    close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * int64_t(kBlockBytes));
}

// One block per iteration into a file that stays open: the write path alone.
void BM_WaveFileWriter2Block(benchmark::State& state) {
  auto writer = RIFF::CreateWaveFileWriter2((Folder() / "blocks.wav").wstring());
  writer->Open(48000, 2, 16, false);
  for (auto _ : state) writer->Write(Block().data(), Block().size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}

void BM_PlainWriteBlock(benchmark::State& state) {
  const int fd = open((Folder() / "blocks.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                      0644);
  for (auto _ : state) benchmark::DoNotOptimize(write(fd, Block().data(), Block().size()));
  close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}

BENCHMARK(BM_WaveFileWriter2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// 5000 blocks: 96 MB per file.
BENCHMARK(BM_WaveFileWriter2Block)->Iterations(5000);
BENCHMARK(BM_PlainWriteBlock)->Iterations(5000);

}  // namespace
