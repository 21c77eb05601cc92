#pragma once
// A producer and a consumer of a stretch buffer on two clocks, on one simulated timeline and
// without threads: the producer pushes packets at rate × (1 + network ppm) with jitter and a
// burst at a fixed interval, the consumer pulls periods at rate × (1 + device ppm). A manual
// clock installed for the run reads the simulated time, so a buffer that weighs its fill by time
// sees the timeline. Once per simulated second a row of figures is taken (and written as CSV
// when asked); Judge condenses the rows into the figures a run is held to.

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

namespace stretch_harness {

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
  // At every hold interval the consumer is held this long, then pulls at once what fell due.
  uint32_t HoldMs = 0;
  double HoldEverySeconds = 60;
  double Seconds = 60;
  uint32_t Seed = 1;
  double ToneHz = 1000;      // the producer's signal, amplitude 0.5
};

struct SecondRow {
  double time = 0;
  double fillMs = 0;        // the fill's mean over the second, weighted by time
  double ratio = 1;         // the buffer's ratio at the end of the second
  double trueRatio = 1;     // producer rate over consumer rate
  uint64_t underflows = 0;  // failed pulls so far
  uint64_t overflows = 0;   // failed pushes so far
};

// Called after each pull with the pulled frames in planar blocks and the consumer's frame index of
// the first of them.
using PullObserver = std::function<void(const float* frames, uint64_t count, uint64_t firstFrame)>;

std::vector<SecondRow> Run(Media::ISyncStretchBuffer& buffer, const TwoClockConfig& config,
                           const PullObserver& observer = {});
void WriteCsv(std::ostream& out, const std::vector<SecondRow>& rows);

// What a run is held to. A burst's recovery window runs from its start to 2 s after its packets
// came; the fill is judged from 60 s on and outside those windows, the pitch (the ratio against
// the true ratio) from 30 s on, the errors from 10 s on.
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

}  // namespace stretch_harness
