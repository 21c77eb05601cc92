/*
 * Runs one send from start to finish on the calling thread. Each pass reads up to one packet
 * length of audio, waits for its due time when paced, and moves it through the packetizer, the
 * impairer and the sink, using two scratch vectors that are emptied on each pass. After the loop
 * an open stall is closed, then both stages are flushed, and only then are their counts read, so
 * that the summary covers the flushed packets too.
 */
#include "rtp_sender.h"

#include <time.h>

#include <algorithm>
#include <optional>
#include <random>

#include "audio_source.h"
#include "rtp_packetizer.h"

namespace rtp_peer {

nlohmann::json SendSummary::ToJson() const {
  // The list becomes a JSON object only because each element is a pair that starts with a string;
  // one element of another shape would turn the whole into an array.
  return {{"packets", packets}, {"frames", frames}, {"datagrams", datagrams}, {"first_sequence", firstSequence},
          {"first_timestamp", firstTimestamp}, {"impairment", impairment.ToJson()}, {"stalls", stalls},
          {"worst_late_ms", worstLateMs}};
}

SendSummary RunSender(const SenderOptions& options, const std::function<void(const Bytes&)>& sink) {
  const StreamFormat& format = options.format;
  std::mt19937_64 random(options.impairment.seed ^ 0x5eed5eedULL);
  SendSummary summary;
  // value_or evaluates its argument even when the option is set, so the timestamp is the second
  // draw either way: fixing the sequence number does not change the timestamp a seed gives.
  summary.firstSequence = options.firstSequence.value_or(static_cast<uint16_t>(random()));
  summary.firstTimestamp = options.firstTimestamp.value_or(static_cast<uint32_t>(random()));
  RtpPacketizer packetizer({format, options.ssrc, summary.firstSequence, summary.firstTimestamp});
  Impairer impairer(options.impairment);
  std::unique_ptr<AudioSource> source = MakeSource(options.source, format.sampleRate, format.channels, options.ppm);

  const double clockRate = format.sampleRate * (1.0 + options.ppm * 1e-6);  // frames per real second
  // One second at 48000 Hz and 100 ppm gives 48004.8, cut to 48004 frames: 100 chunks of 480 and a
  // last read of 4.
  const uint64_t total = static_cast<uint64_t>(options.seconds * clockRate);
  const size_t chunk = format.FrameSamples();
  std::vector<float> audio(chunk * format.channels);
  std::vector<Bytes> packets, datagrams;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  // steady_clock is CLOCK_MONOTONIC on Linux: the due times in its terms, for the stall reports.
  const auto startPoint = std::chrono::steady_clock::time_point(std::chrono::seconds(start.tv_sec) +
                                                                std::chrono::nanoseconds(start.tv_nsec));
  const double period = static_cast<double>(chunk) / clockRate;
  std::optional<SendStall> stall;
  auto endStall = [&] {
    if (!stall) return;
    ++summary.stalls;
    if (options.onStall) options.onStall(*stall);
    stall.reset();
  };
  uint64_t read = 0;
  auto deliver = [&](bool last) {
    // The order matters: what the packetizer still holds must pass through the impairer before the
    // impairer itself is flushed.
    if (last) packetizer.Flush(packets);
    for (Bytes& packet : packets) impairer.Apply(std::move(packet), datagrams);
    packets.clear();
    if (last) impairer.Flush(datagrams);
    for (const Bytes& datagram : datagrams) sink(datagram);
    summary.datagrams += datagrams.size();
    datagrams.clear();
  };
  while (read < total && (options.stop == nullptr || !options.stop->load())) {
    const size_t got = source->Read(audio.data(), std::min<uint64_t>(chunk, total - read));
    if (got == 0) break;
    // A packet leaves when the sender's clock has produced its audio.
    const double due = static_cast<double>(read + got) / clockRate;
    if (options.paced) {
      // Each wait is for an absolute time counted from `start`, so a late packet does not push
      // back the ones after it.
      timespec at = start;
      at.tv_sec += static_cast<time_t>(due);
      at.tv_nsec += static_cast<long>((due - static_cast<double>(static_cast<time_t>(due))) * 1e9);
      // tv_nsec must stay below one second: 995000000 plus 10 ms is 1005000000, which becomes one
      // more second and 5000000.
      if (at.tv_nsec >= 1000000000) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000;
      }
      // clock_nanosleep returns its error instead of setting errno; after a signal the same
      // absolute time is simply waited for again.
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
    }
    packetizer.Write(audio.data(), got, packets);
    read += got;
    deliver(false);
    if (options.paced) {
      const auto now = std::chrono::steady_clock::now();
      const auto dueAt = startPoint + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(due));
      // Taken after delivery, so time spent in the sink counts as lateness. With 10 ms packets a
      // stall needs more than about 5 ms.
      const double late = std::chrono::duration<double>(now - dueAt).count();
      summary.worstLateMs = std::max(summary.worstLateMs, late * 1000);
      if (late > period / 2) {
        if (!stall) stall = SendStall{dueAt, now, 0, 0};
        stall->end = now;
        ++stall->packets;
        stall->worstLateMs = std::max(stall->worstLateMs, late * 1000);
      } else {
        endStall();
      }
    }
  }
  // A stream that ends while still late has no punctual packet to close its stall.
  endStall();
  deliver(true);
  summary.packets = packetizer.Datagrams();
  summary.frames = packetizer.Frames();
  summary.impairment = impairer.Counts();
  return summary;
}

}  // namespace rtp_peer
