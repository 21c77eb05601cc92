#pragma once
// The base of the statistics objects that the RTP graph's components own: each registers its
// metric families and series in the brain's registry when it is built, offers small update
// operations that its owner calls on the audio and network threads, and writes a statistics text
// on request. Families and series belong to the registry and outlive the object; a new object
// with the same labels takes the same series over, values included.
//
// Updates read the performance counter once, touch a handful of series through pointers
// resolved at construction, and allocate nothing. A series whose registration failed stays null
// and its updates do nothing.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "foundation/metrics/registry.h"

class IDebugLog;

namespace Network {

class IRtpAudioStatsData {
 public:
  // `componentName` is the value of the component's "comp_id" label.
  IRtpAudioStatsData(metrics::Registry& registry, std::string componentName);
  IRtpAudioStatsData(const IRtpAudioStatsData&) = delete;
  IRtpAudioStatsData& operator=(const IRtpAudioStatsData&) = delete;
  virtual ~IRtpAudioStatsData() = default;

  // Sets the object's series back to empty (which ones: see each class).
  virtual void ResetMetrics() = 0;
  // Finds or creates the object's series in its families; run by the constructor.
  virtual void RegisterMetrics() = 0;
  // Writes DumpStatistics' text to the debug log, whatever it returned.
  virtual void LogStatistics();
  // Writes the object's statistics text; its result says whether there was anything to tell.
  virtual bool DumpStatistics(std::wostream& out) = 0;

  const std::string& ComponentName() const noexcept { return _componentName; }

 protected:
  // Runs a registration; an exception leaves it where it stands and is logged at level 0 as
  // "<textName> exception: <what>". The series registered before it work, the others stay null.
  void RegisterGuarded(const wchar_t* textName, const std::function<void()>& registration);
  // The debug log's line separator ("\r\n").
  const std::wstring& LineSeparator() const;
  // The performance counter in microseconds.
  static int64_t Now() noexcept;
  // The wall clock in 100-ns ticks since 1970.
  static int64_t WallTime() noexcept;

  metrics::Registry& _registry;
  const std::shared_ptr<IDebugLog> _log;  // the process log at construction; may be null

 private:
  const std::string _componentName;
};

}  // namespace Network
