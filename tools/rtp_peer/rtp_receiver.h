#pragma once
// Receives the datagrams of one RTP audio stream: checks headers, payload types and sequence
// continuity (losses, duplicates, reordering, wraps), reassembles fragments, decodes PCM, Opus
// or compressed PCM onto a timeline placed by timestamp, checks an index pattern when asked, and
// estimates the sender's clock offset from arrival times.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "opus_codec.h"
#include "rtp_header.h"
#include "stream_format.h"
#include "wav_file.h"

namespace rtp_peer {

struct ReceiverOptions {
  StreamFormat format;
  bool checkIndexPattern = false;  // the sender sent "index"
  double maxSeconds = 600;         // the timeline never grows past this
};

struct ReceiveSummary {
  uint64_t datagrams = 0, bytes = 0;
  uint64_t runts = 0;               // under 12 bytes
  uint64_t badVersion = 0;
  uint64_t wrongPayloadType = 0;
  uint64_t badPayload = 0;          // not a whole number of frames, or refused by the decoder
  uint64_t packets = 0;             // datagrams that passed the header checks
  uint64_t duplicates = 0, reordered = 0, lost = 0;
  uint64_t sequenceWraps = 0;
  std::optional<uint16_t> firstSequence;
  std::optional<uint32_t> firstTimestamp;
  std::set<uint32_t> ssrcs;
  uint64_t fragments = 0, fragmentedFrames = 0, incompleteFrames = 0;
  uint64_t timestampJumps = 0;      // an in-order packet whose timestamp is not where the last one ended
  uint64_t framesDecoded = 0;
  uint64_t outOfRange = 0;          // audio that would land outside the timeline
  uint64_t patternMismatches = 0;   // index pattern: samples not where their value says
  std::optional<double> clockPpm;   // the sender's clock against the receiver's, from arrivals
  uint32_t sampleRate = 0;
  uint16_t channels = 0;

  nlohmann::json ToJson() const;
};

// When the packets carrying each stretch of a received timeline arrived, in steps of 10 ms of
// media time: a judgement of the audio against the real clock finds from it when a sample came.
struct ArrivalTimes {
  std::optional<std::chrono::steady_clock::time_point> Of(size_t frame) const;
  // When the packet of the latest step arrived: that of the last frame.
  std::optional<std::chrono::steady_clock::time_point> Latest() const;

  int64_t start = 0;          // the timeline position of the audio's first frame
  uint32_t stepFrames = 480;  // frames per step
  // The latest arrival of a packet placed in each step, by step number (position / stepFrames,
  // rounded down); steps no packet reached are missing.
  std::map<int64_t, std::chrono::steady_clock::time_point> steps;
};

// A break of a stream's order as it arrived: packets lost before it, a packet late or twice, or
// an in-order packet whose timestamp is not where the last one ended.
struct StreamBreak {
  enum class Kind { AfterLoss, Late, Duplicate, TimestampJump };
  Kind kind = Kind::AfterLoss;
  std::chrono::steady_clock::time_point arrival;
};

class RtpReceiver {
 public:
  explicit RtpReceiver(const ReceiverOptions& options);
  ~RtpReceiver();

  void OnDatagram(const uint8_t* data, size_t size,
                  std::chrono::steady_clock::time_point arrival = std::chrono::steady_clock::now());

  ReceiveSummary Summary() const;
  // The decoded audio, gaps silent, from the earliest timestamp received.
  WavAudio Audio() const;
  // When the packets carrying Audio()'s frames arrived.
  ArrivalTimes Arrivals() const;
  // The stream's breaks in order of arrival, the first kBreaksKept of them (the summary counts
  // them all).
  static constexpr size_t kBreaksKept = 4096;
  const std::vector<StreamBreak>& Breaks() const { return _breaks; }

 private:
  struct PendingFrame {
    uint16_t count = 0;
    std::map<uint16_t, Bytes> parts;
  };
  enum class Arrival { InOrder, AfterGap, Late, Duplicate };
  Arrival TrackSequence(uint16_t sequence);
  void OnPayload(uint32_t timestamp, const uint8_t* data, size_t size);
  void Place(uint32_t timestamp, const std::vector<float>& frames);
  void OnFragment(uint32_t timestamp, const uint8_t* data, size_t size);

  ReceiverOptions _options;
  uint8_t _payloadType;
  ReceiveSummary _summary;
  std::unique_ptr<OpusFrameDecoder> _opus;
  // Sequence tracking: the highest extended sequence number and which of the last 4096 arrived.
  int64_t _highest = -1;
  std::set<int64_t> _seen;
  // Timeline: frame position 0 is timestamp _origin; positions grow with the timestamp.
  std::optional<uint32_t> _origin;
  int64_t _start = 0;  // the position of _audio's first frame (negative after an earlier packet)
  std::vector<float> _audio;
  std::vector<bool> _covered;
  std::optional<int64_t> _patternBase;  // pattern frame number of position 0
  ArrivalTimes _arrivals;  // bounded by the timeline: one step per 10 ms of it
  std::vector<StreamBreak> _breaks;
  std::chrono::steady_clock::time_point _arrival;  // of the datagram being handled
  // In-order continuity.
  std::optional<uint32_t> _expectedTimestamp;
  std::map<uint32_t, PendingFrame> _pendingFrames;
  // Clock estimate: sums for the least-squares slope of media time over arrival time.
  std::optional<std::chrono::steady_clock::time_point> _firstArrival;
  double _n = 0, _sx = 0, _sy = 0, _sxx = 0, _sxy = 0, _spanSeconds = 0;
};

}  // namespace rtp_peer
