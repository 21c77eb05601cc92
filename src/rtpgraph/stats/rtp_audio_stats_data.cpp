/*
 * Supplies what the statistics classes share: guarded registration, output to the log captured at
 * construction, and the clocks. Derived constructors reach RegisterGuarded through their
 * RegisterMetrics, and LogStatistics collects the text of the derived DumpStatistics.
 */
#include "rtpgraph/stats/rtp_audio_stats_data.h"

#include <exception>
#include <sstream>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"

namespace Network {

IRtpAudioStatsData::IRtpAudioStatsData(metrics::Registry& registry, std::string componentName)
    : _registry(registry), _log(GetEnvironmentDebugLog()), _componentName(std::move(componentName)) {}

void IRtpAudioStatsData::LogStatistics() {
  std::wostringstream text;
  DumpStatistics(text);
  if (_log) _log->WriteAlways(text.str());
}

void IRtpAudioStatsData::RegisterGuarded(const wchar_t* textName, const std::function<void()>& registration) {
  try {
    // Only std::exception and its subclasses are absorbed; anything else leaves the calling
    // constructor.
    registration();
  } catch (const std::exception& error) {
    LogWrite(_log, 0, FormatWString(L"%ls exception: %ls", textName, Utf8ToWide(error.what()).c_str()));
  }
}

const std::wstring& IRtpAudioStatsData::LineSeparator() const {
  static const std::wstring kCrLf = L"\r\n";
  // The fallback is static because a reference is returned.
  return _log ? _log->LineSeparator : kCrLf;
}

// For intervals only. Time points use WallTime, whose tick is ten times finer.
int64_t IRtpAudioStatsData::Now() noexcept { return static_cast<int64_t>(GetPerfTimeMicroseconds()); }

int64_t IRtpAudioStatsData::WallTime() noexcept { return GetWallTime100ns(); }

}  // namespace Network
