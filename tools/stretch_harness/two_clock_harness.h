#pragma once
// A producer and a consumer of a stretch buffer on two clocks, on one simulated timeline and
// without threads: the producer pushes packets at rate × (1 + network ppm) with jitter and a
// burst once a minute, the consumer pulls periods at rate × (1 + device ppm). Once per
// simulated second a row of figures is taken (and written as CSV when asked).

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
  uint32_t BurstMs = 40;     // once a minute the packets of this long arrive at once
  uint32_t PullMs = 10;
  double Seconds = 60;
  uint32_t Seed = 1;
  double ToneHz = 1000;      // the producer's signal, amplitude 0.5
};

struct SecondRow {
  double time = 0;
  double fillMs = 0;  // the mean fill over the second
  double ratio = 1;
  double rFix = 1;  // the true clock ratio: producer rate over consumer rate
  uint64_t underflows = 0;  // failed pulls so far
  uint64_t overflows = 0;   // failed pushes so far
};

// Called after each pull with the pulled frames in planar blocks and the consumer's frame index of
// the first of them.
using PullObserver = std::function<void(const float* frames, uint64_t count, uint64_t firstFrame)>;

std::vector<SecondRow> Run(Media::ISyncStretchBuffer& buffer, const TwoClockConfig& config,
                           const PullObserver& observer = {});
void WriteCsv(std::ostream& out, const std::vector<SecondRow>& rows);

}  // namespace stretch_harness
