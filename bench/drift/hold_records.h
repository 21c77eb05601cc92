#pragma once
// The spans where a run of the program had its stream held, read for the drift report: the
// machine's holds from the hold watch, the fake servers' late sends from their verdict and the
// program's stops from the stopper. Times are seconds since 1970.

#include <filesystem>
#include <vector>

#include "support/held_spans.h"

namespace drift_bench {

using test_support::HeldSpans;
using test_support::Span;

// The holds of a hold watch's JSON output. Throws std::runtime_error for a file that is not one.
struct MachineHolds {
  std::vector<Span> spans;
  int thresholdMs = 0;
  bool realTime = false;  // whether the watch ran at real-time priority
};
MachineHolds ReadMachineHolds(const std::filesystem::path& file);
// The stops of the program from the stopper's JSON output. Throws std::runtime_error for a file
// that is not one.
struct ProgramStops {
  std::vector<Span> spans;
  int stopMs = 0;
  int everySeconds = 0;
  bool realTime = false;  // whether the stopper ran at real-time priority
};
ProgramStops ReadProgramStops(const std::filesystem::path& file);
// The stretches a fake server sent late, from its verdict ("server-A.json"); none for a verdict
// without them. Throws std::runtime_error for a file that is not a verdict.
struct SendStalls {
  std::vector<Span> spans;
  double worstLateMs = 0;
};
SendStalls ReadSendStalls(const std::filesystem::path& verdict);

}  // namespace drift_bench
