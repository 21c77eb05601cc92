// The debug log's costs: a caller's queued Write (4 threads) beside fwrite of the same line to a
// FILE* under a mutex, and the lines per second that the writer thread gets onto the disk.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "foundation/debug_log/c_debug_log.h"
#include "foundation/text/utf8.h"

namespace {

const std::wstring kText = L"RtpAudioClient: packet 123456 from 10.0.0.17:5004 late by 12 ms, jitter 3.4 ms";

std::string TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "debug-log-bench-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

DebugLogSettings BenchSettings(const std::string& folder) {
  DebugLogSettings settings;
  settings.logFolder = Utf8ToWide(folder);
  settings.logName = L"bench";
  settings.EntriesPerMinute = 0;  // the limit would turn the measurement into one of dropping
  settings.LogSegmentSize = 64u << 20;
  settings.TotalBytesLimit = 0;
  settings.MaxDaysKeepAlive = 0;
  return settings;
}

// One log shared by the writing threads of a run: made by thread 0, drained when it goes.
struct SharedLog {
  std::string folder;
  std::shared_ptr<CDebugLog> log;
} g_shared;

void BM_QueuedWrite(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_shared.folder = TempFolder();
    g_shared.log = CDebugLog::CreateWithSettings(BenchSettings(g_shared.folder), Utf8ToWide(g_shared.folder).c_str());
  }
  for (auto _ : state) g_shared.log->Write(std::wstring_view(kText), 0);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    g_shared.log.reset();
    std::filesystem::remove_all(g_shared.folder);
  }
}
BENCHMARK(BM_QueuedWrite)->Threads(1)->Threads(4)->Iterations(250000)->UseRealTime();

// Reference: each caller formats nothing and writes the line itself under one mutex.
struct SharedFile {
  std::string folder;
  FILE* file = nullptr;
  std::mutex lock;
} g_file;

void BM_FwriteUnderMutex(benchmark::State& state) {
  const std::string line = "2024/03/07 15:04:05.250 @ 00001a2c @ " + WideToUtf8(kText) + "\r\n";
  if (state.thread_index() == 0) {
    g_file.folder = TempFolder();
    g_file.file = fopen((g_file.folder + "/reference.log").c_str(), "ab");
  }
  for (auto _ : state) {
    std::lock_guard<std::mutex> guard(g_file.lock);
    fwrite(line.data(), 1, line.size(), g_file.file);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    fclose(g_file.file);
    std::filesystem::remove_all(g_file.folder);
  }
}
BENCHMARK(BM_FwriteUnderMutex)->Threads(1)->Threads(4)->Iterations(250000)->UseRealTime();

// Lines on the disk per second: queue a batch and destroy the log, which drains it to the file.
void BM_LinesToDisk(benchmark::State& state) {
  const int64_t lines = state.range(0);
  const std::string folder = TempFolder();
  for (auto _ : state) {
    auto log = CDebugLog::CreateWithSettings(BenchSettings(folder), Utf8ToWide(folder).c_str());
    for (int64_t i = 0; i < lines; ++i) log->Write(std::wstring_view(kText), 0);
    log.reset();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LinesToDisk)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
