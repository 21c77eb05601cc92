#include "two_clock_harness.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numbers>
#include <random>

namespace stretch_harness {

std::vector<SecondRow> Run(Media::ISyncStretchBuffer& buffer, const TwoClockConfig& config,
                           const PullObserver& observer) {
  const uint64_t packetFrames = uint64_t{config.Rate} * config.PacketMs / 1000;
  const uint64_t pullFrames = uint64_t{config.Rate} * config.PullMs / 1000;
  const double producerRate = config.Rate * (1 + config.NetworkPpm * 1e-6);
  const double consumerRate = config.Rate * (1 + config.DevicePpm * 1e-6);
  const double packetPeriod = packetFrames / producerRate;
  const double pullPeriod = pullFrames / consumerRate;
  const uint64_t burstPackets = config.BurstMs / config.PacketMs;

  std::mt19937 random(config.Seed);
  std::uniform_real_distribution<double> jitter(0.0, config.JitterMs / 1000.0);
  std::vector<float> packet(packetFrames * config.Channels);
  std::vector<float> planar(packet.size());
  std::vector<float> pulled(pullFrames * config.Channels);
  const double phaseStep = 2 * std::numbers::pi * config.ToneHz / config.Rate;

  std::vector<SecondRow> rows;
  uint64_t packetIndex = 0;
  uint64_t pullIndex = 0;
  double lastArrival = 0;
  double nextArrival = 0;
  uint64_t underflows = 0;
  uint64_t overflows = 0;
  double nextRow = 1.0;
  // The fill after every transfer, averaged over the second: a single reading would only show
  // where the push/pull sawtooth happened to be.
  double fillSum = 0;
  uint64_t fillReadings = 0;
  // Arrival of a packet: its send time, plus jitter, held back to the end of a burst window at
  // the start of each minute; never before the packet in front of it.
  auto arrival = [&](uint64_t index) {
    const double sent = (index + 1) * packetPeriod;
    double at = sent + jitter(random);
    const uint64_t perMinute = static_cast<uint64_t>(60.0 / packetPeriod);
    if (burstPackets != 0 && perMinute != 0 && index % perMinute < burstPackets) {
      at = (index - index % perMinute + burstPackets) * packetPeriod + config.JitterMs / 1000.0;
    }
    return std::max(at, lastArrival);
  };
  nextArrival = arrival(0);
  while (true) {
    const double nextPull = (pullIndex + 1) * pullPeriod;
    const double now = std::min(nextArrival, nextPull);
    if (now > config.Seconds) break;
    while (now >= nextRow) {
      SecondRow row;
      row.time = nextRow;
      row.fillMs = fillReadings != 0 ? fillSum / double(fillReadings) * 1000.0 / config.Rate : 0;
      fillSum = 0;
      fillReadings = 0;
      row.ratio = buffer.GetRatio();
      row.rFix = producerRate / consumerRate;
      row.underflows = underflows;
      row.overflows = overflows;
      rows.push_back(row);
      nextRow += 1.0;
    }
    if (nextArrival <= nextPull) {
      const uint64_t first = packetIndex * packetFrames;
      for (uint64_t frame = 0; frame < packetFrames; ++frame) {
        const float sample = static_cast<float>(0.5 * std::sin(phaseStep * double(first + frame)));
        for (uint32_t channel = 0; channel < config.Channels; ++channel) {
          packet[frame * config.Channels + channel] = sample;
        }
      }
      // Planar blocks for the raw push: one channel block after the other.
      for (uint64_t frame = 0; frame < packetFrames; ++frame) {
        for (uint32_t channel = 0; channel < config.Channels; ++channel) {
          planar[channel * packetFrames + frame] = packet[frame * config.Channels + channel];
        }
      }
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
    fillSum += double(buffer.GetSize());
    ++fillReadings;
  }
  return rows;
}

void WriteCsv(std::ostream& out, const std::vector<SecondRow>& rows) {
  // Ratios to a tenth of a ppm and beyond.
  out << std::setprecision(12) << "time,fill_ms,ratio,r_fix,underflows,overflows\n";
  for (const SecondRow& row : rows) {
    out << row.time << ',' << row.fillMs << ',' << row.ratio << ',' << row.rFix << ',' << row.underflows << ','
        << row.overflows << '\n';
  }
}

}  // namespace stretch_harness
