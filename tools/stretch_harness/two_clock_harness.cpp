#include "two_clock_harness.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iomanip>
#include <numbers>
#include <random>

#include "foundation/time/clock.h"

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

// Bursts and holds come one at every interval, after the first: the start of the one whose span
// (from its start, `span` seconds long) holds `time`, or -1.
double SpanStart(double time, double interval, double span) {
  if (!(interval > 0)) return -1.0;
  const double start = std::floor(time / interval) * interval;
  return start > 0 && time < start + span ? start : -1.0;
}

}  // namespace

std::vector<SecondRow> Run(Media::ISyncStretchBuffer& buffer, const TwoClockConfig& config,
                           const PullObserver& observer) {
  const uint64_t packetFrames = uint64_t{config.Rate} * config.PacketMs / 1000;
  const uint64_t pullFrames = uint64_t{config.Rate} * config.PullMs / 1000;
  const double producerRate = config.Rate * (1 + config.NetworkPpm * 1e-6);
  const double consumerRate = config.Rate * (1 + config.DevicePpm * 1e-6);
  const double packetPeriod = PacketPeriod(config);
  const double pullPeriod = pullFrames / consumerRate;
  const uint64_t burstPackets = config.BurstMs / config.PacketMs;
  const uint64_t packetsPerBurst = PacketsPerBurst(config);

  // The buffer reads the simulated time from here.
  foundation::ManualClock clock;
  const foundation::ScopedClock scopedClock(clock);
  const uint64_t origin = clock.PerfCounter();

  std::mt19937 random(config.Seed);
  std::uniform_real_distribution<double> jitter(0.0, config.JitterMs / 1000.0);
  Tone tone(config.ToneHz, config.Rate);
  std::vector<float> planar(packetFrames * config.Channels);
  std::vector<float> pulled(pullFrames * config.Channels);

  std::vector<SecondRow> rows;
  rows.reserve(static_cast<size_t>(config.Seconds) + 1);
  uint64_t packetIndex = 0;
  uint64_t pullIndex = 0;
  double lastArrival = 0;
  uint64_t underflows = 0;
  uint64_t overflows = 0;
  double nextRow = 1.0;
  // The fill held since the last event, and its integral over the current second.
  double fill = 0;
  double lastEvent = 0;
  double fillIntegral = 0;
  // Arrival of a packet: its send time plus jitter; the packets of a burst window (one at every
  // burst interval, after the first) are held back to its end. Never before the packet in front.
  auto arrival = [&](uint64_t index) {
    const double sent = (index + 1) * packetPeriod;
    double at = sent + jitter(random);
    if (burstPackets != 0 && packetsPerBurst != 0 && index >= packetsPerBurst &&
        index % packetsPerBurst < burstPackets) {
      at = (index - index % packetsPerBurst + burstPackets) * packetPeriod + config.JitterMs / 1000.0;
    }
    return std::max(at, lastArrival);
  };
  double nextArrival = arrival(0);
  const double holdSeconds = config.HoldMs / 1000.0;
  // A pull due while the consumer is held comes at the hold's end.
  auto pullTime = [&](uint64_t index) {
    const double due = (index + 1) * pullPeriod;
    const double hold = config.HoldMs == 0 ? -1.0 : SpanStart(due, config.HoldEverySeconds, holdSeconds);
    return hold < 0 ? due : hold + holdSeconds;
  };
  while (true) {
    const double nextPull = pullTime(pullIndex);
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
      if (!buffer.Push(planar.data(), frames)) ++overflows;
      lastArrival = nextArrival;
      nextArrival = arrival(++packetIndex);
    } else {
      uint64_t frames = pullFrames;
      if (!buffer.Pull(pulled.data(), frames)) ++underflows;
      if (observer) observer(pulled.data(), pullFrames, pullIndex * pullFrames);
      ++pullIndex;
    }
    fill = double(buffer.GetSize());
  }
  return rows;
}

void WriteCsv(std::ostream& out, const std::vector<SecondRow>& rows) {
  // Ratios to a tenth of a ppm and beyond.
  out << std::setprecision(12) << "time,fill_ms,ratio,true_ratio,underflows,overflows\n";
  for (const SecondRow& row : rows) {
    out << row.time << ',' << row.fillMs << ',' << row.ratio << ',' << row.trueRatio << ',' << row.underflows << ','
        << row.overflows << '\n';
  }
}

Figures Judge(const std::vector<SecondRow>& rows, const TwoClockConfig& config, double targetMs) {
  constexpr double kErrorsFrom = 10;
  constexpr double kPitchFrom = 30;
  constexpr double kFillFrom = 60;
  constexpr double kRecoverySeconds = 2;
  const double burstSeconds = config.BurstMs / 1000.0;
  // The start of the burst or hold whose recovery window holds the second ending at `time`, or
  // -1: the second begins before the window ends. Bursts come every whole number of the
  // producer's packets, so over a day they move off the nominal interval by up to seconds.
  const double interval = double(PacketsPerBurst(config)) * PacketPeriod(config);
  const auto burstOf = [&](double time) {
    if (config.HoldMs != 0) {
      const double hold = SpanStart(time, config.HoldEverySeconds, config.HoldMs / 1000.0 + kRecoverySeconds + 1);
      if (hold >= 0) return hold;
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

}  // namespace stretch_harness
