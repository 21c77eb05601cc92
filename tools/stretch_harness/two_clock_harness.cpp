#include "two_clock_harness.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iomanip>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

#include "foundation/time/clock.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"

namespace stretch_harness {

namespace {

// A tone of amplitude 0.5 one frame after another: a rotating phasor, put back on the unit
// circle once a packet so that rounding cannot build up over a day.
class Tone {
 public:
  Tone(double hz, uint32_t rate) : _step(std::polar(1.0, 2 * std::numbers::pi * hz / rate)) {}
  float Next() noexcept {
    const float sample = static_cast<float>(0.5 * _phasor.imag());
    _phasor *= _step;
    return sample;
  }
  void Renormalise() noexcept { _phasor /= std::abs(_phasor); }
  // The frames of a packet that was sent and lost.
  void Skip(uint64_t frames) noexcept {
    for (uint64_t i = 0; i < frames; ++i) Next();
    Renormalise();
  }

 private:
  std::complex<double> _phasor{1.0, 0.0};
  const std::complex<double> _step;
};

// The producer's packet period in seconds, and the packets from one burst to the next: bursts
// come on the producer's clock, every whole number of packets nearest the interval.
double PacketPeriod(const TwoClockConfig& config) {
  const uint64_t packetFrames = uint64_t{config.Rate} * config.PacketMs / 1000;
  return packetFrames / (config.Rate * (1 + config.NetworkPpm * 1e-6));
}

uint64_t PacketsPerBurst(const TwoClockConfig& config) {
  return static_cast<uint64_t>(std::llround(config.BurstEverySeconds / PacketPeriod(config)));
}

// Bursts come one at every interval, after the first: the start of the one whose span (from its
// start, `span` seconds long) holds `time`, or -1.
double SpanStart(double time, double interval, double span) {
  if (!(interval > 0)) return -1.0;
  const double start = std::floor(time / interval) * interval;
  return start > 0 && time < start + span ? start : -1.0;
}

// The stall of the schedule that holds `time` once `after` seconds are added to its end, or null.
const StallSpan* StallAt(const std::vector<StallSpan>& schedule, double every, double time, double after = 0) {
  if (schedule.empty()) return nullptr;
  // The one that starts in the interval the division names, or, for rounding and for what is
  // added to the end, a neighbour; the later one first.
  const double index = std::floor(time / every);
  for (const double candidate : {index, index - 1, index - 2}) {
    if (candidate < 0 || candidate >= double(schedule.size())) continue;
    const StallSpan& span = schedule[static_cast<size_t>(candidate)];
    if (time >= span.start && time < span.end + after) return &span;
  }
  return nullptr;
}

// The device clock falls this many periods behind and still delivers them all.
constexpr double kLatestCatchUpPeriods = 20;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::vector<StallSpan> StallSchedule(const TwoClockConfig& config) {
  std::vector<StallSpan> schedule;
  if (config.Stalls.empty()) return schedule;
  if (!(config.StallEverySeconds > 0)) throw std::invalid_argument("stalls need an interval");
  for (uint64_t i = 1; i * config.StallEverySeconds < config.Seconds; ++i) {
    const Stall& stall = config.Stalls[(i - 1) % config.Stalls.size()];
    if (!(stall.ms / 1000.0 < config.StallEverySeconds)) {
      throw std::invalid_argument("a stall lasts as long as the interval between stalls");
    }
    const double start = double(i) * config.StallEverySeconds;
    schedule.push_back({stall, start, start + stall.ms / 1000.0});
  }
  return schedule;
}

const char* StallKindName(StallKind kind) {
  switch (kind) {
    case StallKind::ConsumerHold:
      return "hold";
    case StallKind::ClockRestart:
      return "restart";
    case StallKind::ProcessStop:
      return "stop";
  }
  return "?";
}

StallKind StallKindFromName(const std::string& name) {
  for (const StallKind kind : {StallKind::ConsumerHold, StallKind::ClockRestart, StallKind::ProcessStop}) {
    if (name == StallKindName(kind)) return kind;
  }
  throw std::invalid_argument("unknown stall kind " + name);
}

RunRecord Run(Media::ISyncStretchBuffer& buffer, const TwoClockConfig& config, const PullObserver& observer) {
  const uint64_t packetFrames = uint64_t{config.Rate} * config.PacketMs / 1000;
  const uint64_t pullFrames = uint64_t{config.Rate} * config.PullMs / 1000;
  const double producerRate = config.Rate * (1 + config.NetworkPpm * 1e-6);
  const double consumerRate = config.Rate * (1 + config.DevicePpm * 1e-6);
  const double packetPeriod = PacketPeriod(config);
  const double pullPeriod = pullFrames / consumerRate;
  const uint64_t burstPackets = config.BurstMs / config.PacketMs;
  const uint64_t packetsPerBurst = PacketsPerBurst(config);
  const std::vector<StallSpan> stalls = StallSchedule(config);
  const uint64_t queuePackets = config.SocketQueueMs / config.PacketMs;
  Media::SoxrStretchBuffer* const estimating = dynamic_cast<Media::SoxrStretchBuffer*>(&buffer);

  // The buffer reads the simulated time from here.
  foundation::ManualClock clock;
  const foundation::ScopedClock scopedClock(clock);
  const uint64_t origin = clock.PerfCounter();

  std::mt19937 random(config.Seed);
  std::uniform_real_distribution<double> jitter(0.0, config.JitterMs / 1000.0);
  Tone tone(config.ToneHz, config.Rate);
  std::vector<float> planar(packetFrames * config.Channels);
  std::vector<float> pulled(pullFrames * config.Channels);

  RunRecord record;
  std::vector<SecondRow>& rows = record.rows;
  rows.reserve(static_cast<size_t>(config.Seconds) + 1);
  uint64_t packetIndex = 0;
  uint64_t pullIndex = 0;
  double lastArrival = 0;
  uint64_t underflows = 0;
  uint64_t overflows = 0;
  // The process stop whose packets the socket queues, and how many it holds.
  const StallSpan* queuingStop = nullptr;
  uint64_t queued = 0;
  double nextRow = 1.0;
  // The fill held since the last event, and its integral over the current second.
  double fill = 0;
  double lastEvent = 0;
  double fillIntegral = 0;
  // Arrival of the packet at `index`: its send time plus jitter; the packets of a burst window
  // (one at every burst interval, after the first) are held back to its end. Never before the
  // packet in front. The packets that come during a process stop wait in the socket's queue for
  // its end; those the queue has no room for are lost, and `index` moves past them.
  auto arrival = [&](uint64_t& index) {
    while (true) {
      const double sent = (index + 1) * packetPeriod;
      double at = sent + jitter(random);
      if (burstPackets != 0 && packetsPerBurst != 0 && index >= packetsPerBurst &&
          index % packetsPerBurst < burstPackets) {
        at = (index - index % packetsPerBurst + burstPackets) * packetPeriod + config.JitterMs / 1000.0;
      }
      const StallSpan* stall = StallAt(stalls, config.StallEverySeconds, at);
      if (stall == nullptr || stall->stall.kind != StallKind::ProcessStop) return std::max(at, lastArrival);
      if (stall != queuingStop) {
        queuingStop = stall;
        queued = 0;
      }
      if (queued < queuePackets) {
        ++queued;
        return stall->end;
      }
      tone.Skip(packetFrames);
      ++index;
    }
  };
  double nextArrival = arrival(packetIndex);
  // The consumer's clock: the pull `gridIndex` periods after `gridOrigin` is due next. Pulls that
  // fell due during a stall come back to back at `catchUpAt`, its end, when the clock is at
  // most 20 periods late by then; otherwise the clock restarts at the stall's end on a fresh
  // grid, and when it gave up from lateness rather than being restarted it delivers one period
  // more there first (`givingUp`).
  double gridOrigin = 0;
  uint64_t gridIndex = 1;
  double catchUpAt = -1;
  bool givingUp = false;
  auto pullTime = [&]() {
    const double due = gridOrigin + gridIndex * pullPeriod;
    if (due < catchUpAt) return catchUpAt;
    const StallSpan* stall = StallAt(stalls, config.StallEverySeconds, due);
    if (stall == nullptr) return due;
    if (stall->stall.kind != StallKind::ClockRestart && stall->end - due <= kLatestCatchUpPeriods * pullPeriod) {
      catchUpAt = stall->end;
      return catchUpAt;
    }
    givingUp = stall->stall.kind != StallKind::ClockRestart;
    gridOrigin = stall->end;
    gridIndex = 0;
    return gridOrigin;
  };
  while (true) {
    const double nextPull = pullTime();
    const double now = std::min(nextArrival, nextPull);
    if (now > config.Seconds) break;
    while (now >= nextRow) {
      fillIntegral += fill * (nextRow - lastEvent);
      lastEvent = nextRow;
      SecondRow row;
      row.time = nextRow;
      row.fillMs = fillIntegral * 1000.0 / config.Rate;
      row.ratio = buffer.GetRatio();
      row.trueRatio = producerRate / consumerRate;
      row.measuredRatio = estimating != nullptr ? estimating->GetMeasuredRatio() : kNaN;
      row.underflows = underflows;
      row.overflows = overflows;
      rows.push_back(row);
      fillIntegral = 0;
      nextRow += 1.0;
    }
    fillIntegral += fill * (now - lastEvent);
    lastEvent = now;
    clock.AdvanceTo(origin + static_cast<uint64_t>(std::llround(now * 1e7)));
    if (nextArrival <= nextPull) {
      // Planar blocks for the raw push: one channel block after the other.
      for (uint64_t frame = 0; frame < packetFrames; ++frame) {
        const float sample = tone.Next();
        for (uint32_t channel = 0; channel < config.Channels; ++channel) {
          planar[channel * packetFrames + frame] = sample;
        }
      }
      tone.Renormalise();
      uint64_t frames = packetFrames;
      if (!buffer.Push(planar.data(), frames)) {
        ++overflows;
        record.errors.push_back({now, true});
      }
      lastArrival = nextArrival;
      nextArrival = arrival(++packetIndex);
    } else {
      uint64_t frames = pullFrames;
      if (!buffer.Pull(pulled.data(), frames)) {
        ++underflows;
        record.errors.push_back({now, false});
      }
      if (observer) observer(pulled.data(), pullFrames, pullIndex * pullFrames);
      ++pullIndex;
      if (givingUp) {
        givingUp = false;
      } else {
        ++gridIndex;
      }
    }
    fill = double(buffer.GetSize());
  }
  return record;
}

void WriteCsv(std::ostream& out, const std::vector<SecondRow>& rows) {
  // Ratios to a tenth of a ppm and beyond.
  out << std::setprecision(12) << "time,fill_ms,ratio,true_ratio,underflows,overflows,measured_ratio\n";
  for (const SecondRow& row : rows) {
    out << row.time << ',' << row.fillMs << ',' << row.ratio << ',' << row.trueRatio << ',' << row.underflows << ','
        << row.overflows << ',' << row.measuredRatio << '\n';
  }
}

Figures Judge(const std::vector<SecondRow>& rows, const TwoClockConfig& config, double targetMs) {
  constexpr double kErrorsFrom = 10;
  constexpr double kPitchFrom = 30;
  constexpr double kFillFrom = 60;
  constexpr double kRecoverySeconds = 2;
  const double burstSeconds = config.BurstMs / 1000.0;
  // The start of the burst or stall whose recovery window holds the second ending at `time`, or
  // -1: the second begins before the window ends. Bursts come every whole number of the
  // producer's packets, so over a day they move off the nominal interval by up to seconds.
  const double interval = double(PacketsPerBurst(config)) * PacketPeriod(config);
  const std::vector<StallSpan> stalls = StallSchedule(config);
  const auto burstOf = [&](double time) {
    if (const StallSpan* stall = StallAt(stalls, config.StallEverySeconds, time, kRecoverySeconds + 1)) {
      return stall->start;
    }
    return config.BurstMs == 0 ? -1.0 : SpanStart(time, interval, burstSeconds + kRecoverySeconds + 1);
  };
  Figures figures;
  uint64_t errorsBefore = 0;
  for (const SecondRow& row : rows) {
    const uint64_t errors = row.underflows + row.overflows;
    const uint64_t newErrors = errors - errorsBefore;
    errorsBefore = errors;
    const double burst = burstOf(row.time);
    if (row.time > kErrorsFrom && newErrors != 0) {
      if (burst < 0) {
        figures.errorsOutsideBursts += newErrors;
      } else {
        figures.errorsInBursts += newErrors;
        figures.worstRecoverySeconds = std::max(figures.worstRecoverySeconds, row.time - burst);
      }
    }
    if (row.time > kFillFrom) {
      const double fillError = std::abs(row.fillMs - targetMs);
      double& worst = burst < 0 ? figures.worstFillErrorMs : figures.worstFillErrorInBurstsMs;
      worst = std::max(worst, fillError);
    }
    const double pitchPpm = (row.ratio / row.trueRatio - 1) * 1e6;
    if (row.time > kPitchFrom) figures.worstPitchPpm = std::max(figures.worstPitchPpm, std::abs(pitchPpm));
    const double ratioPpm = (row.ratio - 1) * 1e6;
    const double truePpm = (row.trueRatio - 1) * 1e6;
    const double overshoot = std::max(ratioPpm - std::max(truePpm, 0.0), std::min(truePpm, 0.0) - ratioPpm);
    figures.worstOvershootPpm = std::max(figures.worstOvershootPpm, overshoot);
  }
  return figures;
}

void WriteFigures(std::ostream& out, const Figures& figures) {
  out << std::fixed << std::setprecision(2) << "errors outside bursts " << figures.errorsOutsideBursts
      << ", in bursts " << figures.errorsInBursts << " (recovered within " << figures.worstRecoverySeconds
      << " s); fill error " << figures.worstFillErrorMs << " ms (in bursts " << figures.worstFillErrorInBurstsMs
      << " ms); pitch " << figures.worstPitchPpm << " ppm; overshoot " << figures.worstOvershootPpm << " ppm\n";
}

namespace {

// The first row taken at or after `time`, or null.
const SecondRow* RowFrom(const std::vector<SecondRow>& rows, double time) {
  const auto found =
      std::partition_point(rows.begin(), rows.end(), [&](const SecondRow& row) { return row.time < time; });
  return found != rows.end() ? &*found : nullptr;
}

double EstimateErrorPpm(const SecondRow& row) { return std::abs(row.measuredRatio - row.trueRatio) * 1e6; }

// The larger, where a NaN (a figure the run did not reach) counts as nothing.
double Worse(double worst, double figure) { return std::isnan(figure) ? worst : std::max(worst, figure); }

}  // namespace

StallRunFigures JudgeStalls(const RunRecord& record, const TwoClockConfig& config, double targetMs) {
  constexpr double kErrorsAfter = 2;
  constexpr double kEstimateAfter = 10;
  constexpr double kFillAfter = 30;
  constexpr double kEstimateFrom = 60;
  const std::vector<StallSpan> stalls = StallSchedule(config);
  StallRunFigures figures;
  for (size_t i = 0; i < stalls.size(); ++i) {
    StallFigures stall{stalls[i]};
    const double from = stall.span.end + kErrorsAfter;
    const double until = i + 1 < stalls.size() ? stalls[i + 1].start : std::numeric_limits<double>::infinity();
    for (auto error = std::partition_point(record.errors.begin(), record.errors.end(),
                                           [&](const TransferError& e) { return e.time <= from; });
         error != record.errors.end() && error->time < until; ++error) {
      ++stall.lateErrors;
      stall.lastLateError = error->time;
    }
    const SecondRow* estimateRow = RowFrom(record.rows, stall.span.end + kEstimateAfter);
    stall.estimateErrorPpm = estimateRow != nullptr ? EstimateErrorPpm(*estimateRow) : kNaN;
    // The second's mean fill, of the first whole second from then.
    const SecondRow* fillRow = RowFrom(record.rows, stall.span.end + kFillAfter + 1);
    stall.fillErrorMs = fillRow != nullptr ? std::abs(fillRow->fillMs - targetMs) : kNaN;

    figures.lateErrors += stall.lateErrors;
    if (stall.lateErrors != 0) figures.lastLateError = stall.lastLateError;
    figures.worstEstimateAfterStallPpm = Worse(figures.worstEstimateAfterStallPpm, stall.estimateErrorPpm);
    figures.worstFillAfterStallMs = Worse(figures.worstFillAfterStallMs, stall.fillErrorMs);
    figures.stalls.push_back(stall);
  }
  for (const SecondRow& row : record.rows) {
    if (row.time >= kEstimateFrom) figures.worstEstimateErrorPpm = Worse(figures.worstEstimateErrorPpm, EstimateErrorPpm(row));
  }
  return figures;
}

void WriteStallFigures(std::ostream& out, const StallRunFigures& figures) {
  out << std::fixed << std::setprecision(2);
  for (const StallFigures& stall : figures.stalls) {
    out << "stall " << StallKindName(stall.span.stall.kind) << ' ' << stall.span.stall.ms << " ms at "
        << stall.span.start << " s: " << stall.lateErrors << " errors later than 2 s after it";
    if (stall.lateErrors != 0) out << " (last at " << stall.lastLateError << " s)";
    out << "; estimate error 10 s after " << stall.estimateErrorPpm << " ppm; fill error 30 s after "
        << stall.fillErrorMs << " ms\n";
  }
  out << "stalls " << figures.stalls.size() << ": errors later than 2 s after a stall " << figures.lateErrors
      << " (last at " << figures.lastLateError << " s); estimate error 10 s after a stall "
      << figures.worstEstimateAfterStallPpm << " ppm, from 60 s on " << figures.worstEstimateErrorPpm
      << " ppm; fill error 30 s after a stall " << figures.worstFillAfterStallMs << " ms\n";
}

}  // namespace stretch_harness
