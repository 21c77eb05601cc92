#pragma once
// A producer and a consumer of a stretch buffer on two clocks, on one simulated timeline and
// without threads: the producer pushes packets at rate × (1 + network ppm) with jitter and a
// burst at a fixed interval, the consumer pulls periods at rate × (1 + device ppm). Stalls of the
// machine interrupt either side at a fixed interval. A manual clock installed for the run reads
// the simulated time, so a buffer that weighs its fill by time sees the timeline. Once per
// simulated second a row of figures is taken (and written as CSV when asked), and every under-
// or overflow is kept with its time; Judge and JudgeStalls condense them into the figures a run
// is held to.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

namespace stretch_harness {

// How the machine stalls a run. The consumer is paced like a device clock: a tick procedure that
// delivers the periods it fell behind on back to back, up to 21 of them, and restarts its clock
// when it is more than 20 periods late.
enum class StallKind {
  // The consumer pulls nothing, then catches up with what fell due, or restarts when too late.
  ConsumerHold,
  // The consumer pulls nothing, then starts afresh at the resume: the missed periods are never
  // pulled and the periods' phase is new.
  ClockRestart,
  // The whole process stops: the consumer as in a hold; the packets that came meanwhile wait in
  // the socket's queue, are handed over at once at the resume, and those the queue had no room
  // for are lost.
  ProcessStop,
};

struct Stall {
  StallKind kind = StallKind::ConsumerHold;
  uint32_t ms = 0;
};

struct TwoClockConfig {
  uint32_t Rate = 48000;
  uint32_t Channels = 2;
  double NetworkPpm = 0;     // the producer's clock against the nominal
  double DevicePpm = 0;      // the consumer's
  uint32_t PacketMs = 5;
  double JitterMs = 3;       // each packet arrives up to this much late, evenly spread
  uint32_t BurstMs = 40;     // at every burst interval the packets of this long arrive at once
  double BurstEverySeconds = 60;
  uint32_t PullMs = 10;
  // At every stall interval (after the first) the next stall of the list, cycling through it.
  std::vector<Stall> Stalls;
  double StallEverySeconds = 600;
  // What the socket's receive queue holds during a process stop: 48 packets of 10 ms (L16 stereo
  // at 48 kHz, 1932 bytes of RTP each) fill the default 208 KiB receive buffer, as the kernel
  // charges each about 4.4 KiB of it. Packets beyond are dropped as they arrive.
  uint32_t SocketQueueMs = 480;
  double Seconds = 60;
  uint32_t Seed = 1;
  double ToneHz = 1000;      // the producer's signal, amplitude 0.5
};

struct SecondRow {
  double time = 0;
  double fillMs = 0;        // the fill's mean over the second, weighted by time
  double ratio = 1;         // the buffer's ratio at the end of the second
  double trueRatio = 1;     // producer rate over consumer rate
  double measuredRatio = 1; // the buffer's estimate of the true ratio (NaN when it has none)
  uint64_t underflows = 0;  // failed pulls so far
  uint64_t overflows = 0;   // failed pushes so far
};

// Called after each pull with the pulled frames in planar blocks and the consumer's frame index of
// the first of them.
using PullObserver = std::function<void(const float* frames, uint64_t count, uint64_t firstFrame)>;

// A failed pull (underflow) or push (overflow), at its simulated time.
struct TransferError {
  double time = 0;
  bool overflow = false;
};

struct RunRecord {
  std::vector<SecondRow> rows;
  std::vector<TransferError> errors;
};

// A stall of the schedule: from `start` to `end`, in seconds of the run.
struct StallSpan {
  Stall stall;
  double start = 0;
  double end = 0;
};

// The stalls of a run of the config, in order; throws std::invalid_argument when a stall would
// last as long as the interval between stalls.
std::vector<StallSpan> StallSchedule(const TwoClockConfig& config);
// "hold", "restart" or "stop", and the reverse (throws std::invalid_argument for another name).
const char* StallKindName(StallKind kind);
StallKind StallKindFromName(const std::string& name);

// A stretch buffer that estimates the true ratio is asked for its estimate once a second.
RunRecord Run(Media::ISyncStretchBuffer& buffer, const TwoClockConfig& config, const PullObserver& observer = {});
void WriteCsv(std::ostream& out, const std::vector<SecondRow>& rows);

// What a run is held to. A burst's recovery window runs from its start to 2 s after its packets
// came (a stall's from its start to 2 s after its end); the fill is judged from 60 s on and
// outside those windows, the pitch (the ratio against the true ratio) from 30 s on, the errors
// from 10 s on.
struct Figures {
  uint64_t errorsOutsideBursts = 0;  // under- and overflows
  uint64_t errorsInBursts = 0;
  double worstRecoverySeconds = 0;   // from a burst's start to its last error
  double worstFillErrorMs = 0;       // |fill - target|
  double worstFillErrorInBurstsMs = 0;
  double worstPitchPpm = 0;          // |ratio / true ratio - 1|
  // How far the ratio went past the true ratio (away from 1), or to the wrong side of 1.
  double worstOvershootPpm = 0;
};

Figures Judge(const std::vector<SecondRow>& rows, const TwoClockConfig& config, double targetMs);
void WriteFigures(std::ostream& out, const Figures& figures);

// What a stall is held to: from 2 s after its end no under- or overflow, the estimated ratio
// back at the true one 10 s after its end, the fill back at the target 30 s after its end.
// A figure whose time lies beyond the run is NaN.
struct StallFigures {
  StallSpan span;
  uint64_t lateErrors = 0;   // errors from 2 s after the end to the next stall's start
  double lastLateError = 0;  // the time of the last of them
  double estimateErrorPpm = 0;  // |estimate - true| 10 s after the end
  double fillErrorMs = 0;       // |fill - target| 30 s after the end
};

struct StallRunFigures {
  std::vector<StallFigures> stalls;
  double worstEstimateErrorPpm = 0;  // |estimate - true| from 60 s into the run on
  // The worst of the stalls' figures.
  uint64_t lateErrors = 0;
  double lastLateError = 0;
  double worstEstimateAfterStallPpm = 0;
  double worstFillAfterStallMs = 0;
};

StallRunFigures JudgeStalls(const RunRecord& record, const TwoClockConfig& config, double targetMs);
// A line for each stall, then a summary line that begins with "stalls ".
void WriteStallFigures(std::ostream& out, const StallRunFigures& figures);

}  // namespace stretch_harness
