/*
 * Gathers interval timings and counters under one mutex and turns them into a text report when a
 * new minute begins. The constructor makes one interval statistic for each NetStats value, updates
 * add to those or to a plain array of sums, and TakeReport prints what is not empty and resets it
 * in the same locked section. A disabled object returns from its updates and its report before
 * taking the lock.
 */
#include "net/loop/loop_statistics.h"

#include "foundation/text/enum_name_table.h"
#include "foundation/time/perf_counter.h"

namespace Network {
namespace {

constexpr auto kStatNames = MakeEnumNameTable<NetStats>({
    {NetStats::Total, L"Total (mks)"},
    {NetStats::Wait, L"Wait (mks)"},
    {NetStats::UdpRecv, L"UdpRecv (mks)"},
    {NetStats::UdpRecvCallback, L"UdpRecvCallback (mks)"},
    {NetStats::UdpSendSleep, L"UdpSendSleep (mks)"},
    {NetStats::UdpSendSync, L"UdpSendSync (mks)"},
    {NetStats::UdpSendAsync, L"UdpSendAsync (mks)"},
    {NetStats::TcpRecv, L"TcpRecv (mks)"},
    {NetStats::TcpRecvCallback, L"TcpRecvCallback (mks)"},
    {NetStats::TcpSend, L"TcpSend (mks)"},
    {NetStats::TlsHandshake, L"TlsHandshake (mks)"},
});

// The labels carry their own leading space and equals sign because the report appends label and
// number with nothing between: 1500 received bytes print as " UdpRecvBytes=1500".
constexpr auto kCounterLabels = MakeEnumNameTable<IoStatCounter>({
    {IoStatCounter::UdpRecvBytes, L" UdpRecvBytes="},
    {IoStatCounter::UdpSentSyncBytes, L" UdpSentSyncBytes="},
    {IoStatCounter::UdpSentAsyncBytes, L" UdpSentAsyncBytes="},
    {IoStatCounter::UdpSendSyncDrops, L" UdpSendSyncDrops="},
    {IoStatCounter::UdpSendAsyncDrops, L" UdpSendAsyncDrops="},
    {IoStatCounter::UdpSendSyncBlocks, L" UdpSendSyncBlocks="},
    {IoStatCounter::UdpSendAsyncBlocks, L" UdpSendAsyncBlocks="},
    {IoStatCounter::UdpRecvDrops, L" UdpRecvDrops="},
    {IoStatCounter::TcpRecvBytes, L" TcpRecvBytes="},
    {IoStatCounter::TcpSendBytes, L" TcpSendBytes="},
});

}  // namespace

LoopStatistics::LoopStatistics(const std::wstring& loopName, bool enabled)
    : _enabled(enabled), _prefix(L"STATISTICS: " + loopName + L": ") {
  // Tick values become microseconds.
  const double factor = 1'000'000.0 / static_cast<double>(GetPerfFrequency());
  for (size_t i = 0; i < kStatCount; ++i) {
    _netStats[i] = std::make_unique<IntervalStatistic>(std::wstring(kStatNames.NameOf(static_cast<NetStats>(i))));
    // With a counter running at 10,000,000 ticks per second the factor is 0.1, so 250 ticks count
    // as 25 microseconds.
    _netStats[i]->Setup(1, factor);
  }
}

void LoopStatistics::AddStatInterval(NetStats statistic, int64_t start, int64_t end) {
  // The range test keeps the end marker NetStatCount, or a larger value, from indexing past the
  // array.
  if (!_enabled || statistic >= NetStats::NetStatCount) return;
  std::lock_guard<std::mutex> lock(_mutex);
  _netStats[static_cast<size_t>(statistic)]->AddStep(start, end);
}

void LoopStatistics::AddIoStat(IoStatCounter counter, uint64_t amount) {
  if (!_enabled || counter >= IoStatCounter::IoStatCounterCount) return;
  std::lock_guard<std::mutex> lock(_mutex);
  _counters[static_cast<size_t>(counter)] += amount;
}

bool LoopStatistics::TakeReport(const std::function<uint64_t()>& socketCount, std::wstring_view lineSeparator,
                                FixedText& out) {
  // The minute is checked before the mutex is taken and so is not protected by it, which is why
  // reports must stay on one thread.
  if (!_enabled || !_minute.IsNewPeriod()) return false;
  std::lock_guard<std::mutex> lock(_mutex);
  out.Append(std::wstring_view(_prefix));
  out.Append("IoStat: Sockets=");
  // The callback runs with _mutex held, so it must not add to these statistics. NetManager's
  // callback takes the socket table mutex here, so code holding that mutex must not call in here
  // either.
  out.AppendDecimal(socketCount());
  for (size_t i = 0; i < kCounterCount; ++i) {
    if (_counters[i] == 0) continue;
    out.Append(kCounterLabels.NameOf(static_cast<IoStatCounter>(i)));
    out.AppendDecimal(_counters[i]);
  }
  for (size_t i = 0; i < kStatCount; ++i) {
    if (static_cast<NetStats>(i) == NetStats::TlsHandshake) continue;
    IntervalStatistic& statistic = *_netStats[i];
    if (statistic.TakeSnapshot(false).steps == 0) continue;  // kept as it is: nothing to report
    out.Append(lineSeparator);
    out.Append(std::wstring_view(_prefix));
    // Still under the lock of the test above, so no step can be added between the two snapshots.
    statistic.TakeSnapshot(true).Print(out);
  }
  _counters.fill(0);
  return true;
}

}  // namespace Network
