// Cost of the RTP statistics on the packet and audio paths: one receiver packet (arrival, render
// and handled: four time reads and seven series) and one stretch-buffer push report (fill level
// read under the object's mutex, level sample, push time), beside a bare relaxed atomic increment.
// Each also reports the heap allocations per iteration, which must be 0.
#include <benchmark/benchmark.h>


#include "foundation/metrics/registry.h"
#include "foundation/time/perf_counter.h"
#include "rtpgraph/stats/rtp_audio_receiver_metrics.h"
#include "rtpgraph/stats/rtp_stretch_buffer_metrics.h"
#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"
#include "support/allocation_counter.h"

namespace {

// A buffer that reports a fixed fill, as the statistics ask for it.
class FixedFill final : public Media::ISyncStretchBuffer {
 public:
  bool Push(const media::AudioBufferPtr&) override { return true; }
  bool Push(const Media::StretchBufferWriter&, uint64_t&) override { return true; }
  bool Push(const float*, uint64_t&) override { return true; }
  bool Pull(float*, uint64_t&) override { return true; }
  bool Pull(const media::AudioBufferPtr&) override { return true; }
  uint64_t GetSize() override { return 480; }
  void SetMessageHandler(MessageHandler) override {}
  void SetErrorHandler(MessageHandler) override {}
  double GetRatio() override { return 1.0; }
  void SetRatio(double) override {}
  void OnSyncError() override {}
  bool DumpStatistics(std::wostream&) override { return false; }
};

void ReportAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/iter"] = bench_support::AllocationsPerIteration(before, state);
}

void BM_ReceiverPacketUpdate(benchmark::State& state) {
  metrics::Registry registry;
  Network::RtpAudioReceiverMetrics receiver(registry, {{"device_id", "bench"}, {"comp_id", "receiver"}});
  const uint64_t before = bench_support::AllocationCount();
  for (auto _ : state) {
    receiver.OnPacketReceived(0, 972);
    receiver.OnRenderBegin();
    receiver.OnRenderEnd(10000);
    receiver.OnPacketHandled(0);
  }
  ReportAllocations(state, before);
}

void BM_StretchBufferOnPushDone(benchmark::State& state) {
  metrics::Registry registry;
  FixedFill buffer;
  Media::StretchBufferSetup setup;
  setup.RtpFormat.SetSampleFreq(48000);
  setup.RtpFormat.SetNumChans(2);
  Network::RtpStretchBufferMetrics stats(registry, {{"device_id", "bench"}}, "bench.StretchBuffer", setup, &buffer);
  const uint64_t before = bench_support::AllocationCount();
  for (auto _ : state) stats.OnPushDone(static_cast<int64_t>(GetPerfTimeMicroseconds()), true);
  ReportAllocations(state, before);
}

void BM_AtomicIncrement(benchmark::State& state) {
  static std::atomic<int64_t> value{0};
  const uint64_t before = bench_support::AllocationCount();
  for (auto _ : state) value.fetch_add(1, std::memory_order_relaxed);
  benchmark::DoNotOptimize(value.load());
  ReportAllocations(state, before);
}

}  // namespace

BENCHMARK(BM_ReceiverPacketUpdate);
BENCHMARK(BM_StretchBufferOnPushDone);
BENCHMARK(BM_AtomicIncrement);

// Counts every heap allocation of the program. The replacements pair malloc with free by design;
// GCC, seeing the replaced new inlined, takes them for a mismatch.
#pragma GCC diagnostic push
