#pragma once
// The timing statistics and IO counters of one socket service loop, fed by its service thread
// (waits and passes), its sockets (receive, send and callback work, bytes, drops, blocked sends)
// and its post-processing thread, and written once a minute as one "STATISTICS: " entry. With
// statistics off every update returns at once. Any thread may update; the report runs on the
// service thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/crash/fixed_text.h"
#include "foundation/statistics/interval_statistic.h"
#include "foundation/statistics/minute_period.h"
#include "foundation/time/perf_counter.h"

namespace Network {

// The interval statistics, in report order; values in microseconds.
enum class NetStats : uint32_t {
  Total,            // the work of one pass, from the end of a wait to the start of the next
  Wait,             // each wait for events
  UdpRecv,          // a UDP socket's receive work
  UdpRecvCallback,  // a UDP receive callback, direct or as a post-processing job
  UdpSendSleep,     // each pause before a blocked synchronous UDP send is tried again
  UdpSendSync,      // a synchronous UDP send
  UdpSendAsync,     // a send from a UDP output queue
  TcpRecv,          // a TCP socket's receive work
  TcpRecvCallback,  // a TCP receive callback, direct or as a post-processing job
  TcpSend,          // each TCP send call
  TlsHandshake,     // fed by nothing and never reported
  NetStatCount,
};

// The IO counters, in report order; each a sum since the last report.
enum class IoStatCounter : uint32_t {
  UdpRecvBytes,
  UdpSentSyncBytes,
  UdpSentAsyncBytes,
  UdpSendSyncDrops,
  UdpSendAsyncDrops,
  UdpSendSyncBlocks,
  UdpSendAsyncBlocks,
  UdpRecvDrops,  // datagrams whose receive failed on a peer's account (too long, an error report)
  TcpRecvBytes,
  TcpSendBytes,
  IoStatCounterCount,
};

// The performance counter as an interval's start or end.
inline int64_t StatNow() { return static_cast<int64_t>(GetPerfCounter()); }

class LoopStatistics {
 public:
  LoopStatistics(const std::wstring& loopName, bool enabled);
  LoopStatistics(const LoopStatistics&) = delete;
  LoopStatistics& operator=(const LoopStatistics&) = delete;

  bool IsEnabled() const noexcept { return _enabled; }
  // Counts one step from `start` to `end` (performance-counter ticks).
  void AddStatInterval(NetStats statistic, int64_t start, int64_t end);
  void AddIoStat(IoStatCounter counter, uint64_t amount);
  // Room for a whole report.
  static constexpr size_t kReportBytes = 4096;

  // At the first call of a new minute: appends the report of the minute past to `out` (built
  // without allocating, on the service thread), every figure starts afresh, and true; otherwise
  // false. `socketCount` is asked under the statistics lock. The first call only notes the minute.
  bool TakeReport(const std::function<uint64_t()>& socketCount, std::wstring_view lineSeparator, FixedText& out);

 private:
  static constexpr size_t kStatCount = static_cast<size_t>(NetStats::NetStatCount);
  static constexpr size_t kCounterCount = static_cast<size_t>(IoStatCounter::IoStatCounterCount);

  const bool _enabled;
  const std::wstring _prefix;
  std::mutex _mutex;
  std::array<std::unique_ptr<IntervalStatistic>, kStatCount> _netStats;
  std::array<uint64_t, kCounterCount> _counters{};
  MinutePeriod _minute{1};
};

}  // namespace Network
