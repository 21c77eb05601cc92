/*
 * OnDatagram takes each datagram through the header checks, sequence tracking, the clock sums and
 * decoding, and Place writes the result onto a timeline whose position 0 is the timestamp of the
 * first packet accepted. Fragments wait in _pendingFrames until their frame is complete, then take
 * the same decoding path. Problems in the stream are counted in _summary, and breaks of its order
 * are also listed with their arrival. Summary, Audio and Arrivals return copies, so they can be
 * called between datagrams without disturbing the state.
 */
#include "rtp_receiver.h"

#include <algorithm>
#include <cmath>

#include "audio_source.h"
#include "compressed_pcm.h"
#include "pcm_coding.h"

namespace rtp_peer {

namespace {

constexpr size_t kPendingFramesKept = 32;  // frames waiting for fragments; older ones count as incomplete
constexpr int64_t kSequenceWindow = 4096;  // how far back duplicates are recognised

// The arrival step holding a timeline position (rounded down, also below 0).
int64_t StepOf(int64_t position, uint32_t stepFrames) {
  const auto step = static_cast<int64_t>(stepFrames);
  // With 480 frames a step, -1 and -480 both give -1 and -481 gives -2, where plain division would
  // turn -1 into 0.
  return position >= 0 ? position / step : -((step - 1 - position) / step);
}

}  // namespace

nlohmann::json ReceiveSummary::ToJson() const {
  nlohmann::json json = {
      {"datagrams", datagrams}, {"bytes", bytes}, {"runts", runts}, {"bad_version", badVersion},
      {"wrong_payload_type", wrongPayloadType}, {"bad_payload", badPayload}, {"packets", packets},
      {"duplicates", duplicates}, {"reordered", reordered}, {"lost", lost}, {"sequence_wraps", sequenceWraps},
      {"ssrcs", ssrcs}, {"fragments", fragments}, {"fragmented_frames", fragmentedFrames},
      {"incomplete_frames", incompleteFrames}, {"timestamp_jumps", timestampJumps}, {"frames_decoded", framesDecoded},
      {"out_of_range", outOfRange}, {"pattern_mismatches", patternMismatches}, {"sample_rate", sampleRate},
      {"channels", channels}};
  json["first_sequence"] = firstSequence ? nlohmann::json(*firstSequence) : nlohmann::json();
  json["first_timestamp"] = firstTimestamp ? nlohmann::json(*firstTimestamp) : nlohmann::json();
  json["clock_ppm"] = clockPpm ? nlohmann::json(*clockPpm) : nlohmann::json();
  return json;
}

RtpReceiver::RtpReceiver(const ReceiverOptions& options)
    : _options(options), _payloadType(options.format.fixedPayloadType.value_or(PayloadTypeOf(options.format))) {
  _summary.sampleRate = options.format.sampleRate;
  _summary.channels = options.format.channels;
  _arrivals.stepFrames = std::max<uint32_t>(1, options.format.sampleRate / 100);
  if (options.format.codec == Codec::Opus) _opus = std::make_unique<OpusFrameDecoder>(options.format);
}

RtpReceiver::~RtpReceiver() = default;

void RtpReceiver::OnDatagram(const uint8_t* data, size_t size, std::chrono::steady_clock::time_point arrival) {
  ++_summary.datagrams;
  _summary.bytes += size;
  RtpHeader header;
  if (!ReadRtpHeader(data, size, header)) {
    ++_summary.runts;
    return;
  }
  if (header.version != 2) {
    ++_summary.badVersion;
    return;
  }
  if (header.payloadType != _payloadType) {
    ++_summary.wrongPayloadType;
    return;
  }
  ++_summary.packets;
  _summary.ssrcs.insert(header.ssrc);
  if (!_summary.firstSequence) _summary.firstSequence = header.sequence;
  if (!_summary.firstTimestamp) _summary.firstTimestamp = header.timestamp;

  const Arrival arrivalKind = TrackSequence(header.sequence);
  const auto noteBreak = [&](StreamBreak::Kind kind) {
    if (_breaks.size() < kBreaksKept) _breaks.push_back({kind, arrival});
  };
  if (arrivalKind == Arrival::AfterGap) noteBreak(StreamBreak::Kind::AfterLoss);
  if (arrivalKind == Arrival::Late) noteBreak(StreamBreak::Kind::Late);
  if (arrivalKind == Arrival::Duplicate) noteBreak(StreamBreak::Kind::Duplicate);
  // Leaving here keeps a repeated packet out of the clock sums and the timeline, so its audio is
  // not counted twice.
  if (arrivalKind == Arrival::Duplicate) return;
  const bool inOrder = arrivalKind == Arrival::InOrder;

  if (!_origin) _origin = header.timestamp;
  if (!_firstArrival) _firstArrival = arrival;
  _arrival = arrival;
  const double x = std::chrono::duration<double>(arrival - *_firstArrival).count();
  // The signed difference carries over a timestamp wrap: from origin 0xFFFFFF00, timestamp
  // 0x00000100 is 512 frames later, and a timestamp before the origin comes out negative.
  const double y = static_cast<int32_t>(header.timestamp - *_origin) / static_cast<double>(_options.format.sampleRate);
  _n += 1;
  _sx += x;
  _sy += y;
  _sxx += x * x;
  _sxy += x * y;
  _spanSeconds = std::max(_spanSeconds, x);

  if (header.extension) {
    OnFragment(header.timestamp, data, size);
    return;
  }
  // After a gap or for a late packet the timestamp is bound to differ, so only in-order packets
  // are compared.
  if (inOrder && _expectedTimestamp && header.timestamp != *_expectedTimestamp) {
    ++_summary.timestampJumps;
    noteBreak(StreamBreak::Kind::TimestampJump);
  }
  // OnPayload returns nothing, so the growth of framesDecoded tells how many frames this packet
  // placed, 0 if it was refused.
  const uint64_t before = _summary.framesDecoded;
  OnPayload(header.timestamp, data + kRtpHeaderBytes, size - kRtpHeaderBytes);
  if (arrivalKind != Arrival::Late) {  // the newest packet: the next in-order one follows it
    _expectedTimestamp = header.timestamp + static_cast<uint32_t>(_summary.framesDecoded - before);
  }
}

RtpReceiver::Arrival RtpReceiver::TrackSequence(uint16_t sequence) {
  if (_highest < 0) {
    _highest = sequence;
    _seen.insert(_highest);
    return Arrival::InOrder;
  }
  Arrival kind = Arrival::InOrder;
  // The signed 16-bit difference picks the nearer direction: after 65535, sequence 0 gives a delta
  // of 1 and the extended number 65536, and counts a wrap. A step from 10 to 15 adds 4 to lost.
  const int16_t delta = static_cast<int16_t>(sequence - static_cast<uint16_t>(_highest));
  const int64_t extended = _highest + delta;
  if (delta > 0) {
    if ((_highest & 0xFFFF) + delta > 0xFFFF) ++_summary.sequenceWraps;
    _summary.lost += static_cast<uint64_t>(delta - 1);
    _highest = extended;
    kind = delta == 1 ? Arrival::InOrder : Arrival::AfterGap;
  } else if (_seen.count(extended) || extended <= _highest - kSequenceWindow) {
    // Numbers 4096 or more behind are no longer kept in _seen, so they cannot be told from repeats
    // and count as duplicates.
    ++_summary.duplicates;
    return Arrival::Duplicate;
  } else {
    ++_summary.reordered;
    // A packet from before the first one received was never counted as lost, so the count may be 0
    // here and must not go below it.
    if (_summary.lost > 0) --_summary.lost;  // it was counted missing when the later one came
    kind = Arrival::Late;
  }
  _seen.insert(extended);
  while (!_seen.empty() && *_seen.begin() <= _highest - kSequenceWindow) _seen.erase(_seen.begin());
  return kind;
}

void RtpReceiver::OnPayload(uint32_t timestamp, const uint8_t* data, size_t size) {
  const StreamFormat& format = _options.format;
  std::optional<std::vector<float>> frames;
  if (IsPcm(format.codec)) {
    const size_t count = PcmPayloadFrames(format, size);
    if (count > 0) {
      frames.emplace(count * format.channels);
      DecodeSamples(format.codec, Msb24(format), data, count * format.channels, frames->data());
    }
  } else if (_opus) {
    frames = _opus->Decode(data, size);
  } else {
    frames = DecodeCompressedPcm(format, data, size);
  }
  if (!frames) {
    ++_summary.badPayload;
    return;
  }
  Place(timestamp, *frames);
}

void RtpReceiver::OnFragment(uint32_t timestamp, const uint8_t* data, size_t size) {
  FragmentInfo fragment;
  if (!ReadFragmentHeader(data, size, fragment) || fragment.count == 0 || fragment.index >= fragment.count) {
    ++_summary.badPayload;
    return;
  }
  ++_summary.fragments;
  PendingFrame& pending = _pendingFrames[timestamp];
  // A count of 0 marks an entry just created by the lookup; later fragments must agree with the
  // count the first one set.
  if (pending.count != 0 && pending.count != fragment.count) {
    ++_summary.badPayload;
    return;
  }
  pending.count = fragment.count;
  pending.parts[fragment.index] = Bytes(data + kFragmentHeaderBytes, data + size);
  // The map holds each index once, so a repeated fragment cannot complete a frame, and walking it
  // joins the parts in index order even if they came as 2, 0, 1.
  if (pending.parts.size() == pending.count) {
    Bytes frame;
    for (const auto& [index, part] : pending.parts) frame.insert(frame.end(), part.begin(), part.end());
    _pendingFrames.erase(timestamp);
    ++_summary.fragmentedFrames;
    OnPayload(timestamp, frame.data(), frame.size());
    return;
  }
  if (_pendingFrames.size() > kPendingFramesKept) {
    // begin() is the lowest timestamp, which may be the very entry `pending` refers to, so that
    // reference must not be used after this.
    _pendingFrames.erase(_pendingFrames.begin());
    ++_summary.incompleteFrames;
  }
}

void RtpReceiver::Place(uint32_t timestamp, const std::vector<float>& frames) {
  const size_t channels = _options.format.channels;
  const int64_t count = static_cast<int64_t>(frames.size() / channels);
  const int64_t position = static_cast<int32_t>(timestamp - *_origin);
  const int64_t limit = static_cast<int64_t>(_options.maxSeconds * _options.format.sampleRate);
  const int64_t end = _start + static_cast<int64_t>(_covered.size());
  // Tests the span that old and new audio would cover together before anything grows, so a stray
  // timestamp cannot force a huge allocation. At 48000 Hz and 600 seconds the limit is 28800000
  // frames.
  if (std::max(end, position + count) - std::min(_start, position) > limit) {
    ++_summary.outOfRange;
    return;
  }
  if (_covered.empty()) {
    _start = position;
  } else if (position < _start) {
    // With _start at 0, a packet at -480 puts 480 silent frames in front and moves _start to -480.
    // Positions keep their meaning; only the offsets into _audio shift. _audio must stay
    // `channels` times as long as _covered.
    const size_t grow = static_cast<size_t>(_start - position);
    _audio.insert(_audio.begin(), grow * channels, 0.0f);
    _covered.insert(_covered.begin(), grow, false);
    _start = position;
  }
  const size_t needed = static_cast<size_t>(position + count - _start);
  if (needed > _covered.size()) {
    _audio.resize(needed * channels, 0.0f);
    _covered.resize(needed, false);
  }
  const size_t offset = static_cast<size_t>(position - _start);
  std::copy(frames.begin(), frames.end(), _audio.begin() + static_cast<std::ptrdiff_t>(offset * channels));
  for (int64_t i = 0; i < count; ++i) {
    _covered[offset + static_cast<size_t>(i)] = true;
    if (!_options.checkIndexPattern) continue;
    const float* frame = &frames[static_cast<size_t>(i) * channels];
    const int64_t value = std::lround(frame[0] * 32768.0) + 32768;
    // The first frame checked sets the base: value 100 at position 0 makes 580 the value expected
    // at position 480.
    if (!_patternBase) _patternBase = value - (position + i);
    const uint64_t expected = static_cast<uint64_t>(((*_patternBase + position + i) % 65536 + 65536) % 65536);
    bool same = true;
    for (size_t c = 0; c < channels; ++c) same &= frame[c] == IndexSource::Value(expected, static_cast<uint16_t>(c));
    if (!same) ++_summary.patternMismatches;
  }
  _summary.framesDecoded += static_cast<uint64_t>(count);
  const int64_t last = StepOf(position + count - 1, _arrivals.stepFrames);
  for (int64_t each = StepOf(position, _arrivals.stepFrames); each <= last; ++each) {
    auto [it, added] = _arrivals.steps.emplace(each, _arrival);
    if (!added) it->second = std::max(it->second, _arrival);
  }
}

std::optional<std::chrono::steady_clock::time_point> ArrivalTimes::Of(size_t frame) const {
  if (steps.empty()) return std::nullopt;
  // A frame of a gap came no earlier than the packet after the gap.
  auto it = steps.lower_bound(StepOf(start + static_cast<int64_t>(frame), stepFrames));
  if (it == steps.end()) --it;
  return it->second;
}

std::optional<std::chrono::steady_clock::time_point> ArrivalTimes::Latest() const {
  if (steps.empty()) return std::nullopt;
  // This is the time of the highest step, not the largest time: a late packet may have filled an
  // earlier step afterwards.
  return steps.rbegin()->second;
}

ReceiveSummary RtpReceiver::Summary() const {
  ReceiveSummary summary = _summary;
  // Frames still waiting for fragments count as incomplete in the copy only, since later datagrams
  // may yet complete them.
  summary.incompleteFrames += _pendingFrames.size();
  const double denominator = _n * _sxx - _sx * _sx;
  // Too few packets or too short a span would let arrival jitter swamp the slope, and a
  // denominator of 0 cannot be divided by. A slope of 1.00005 gives 50 ppm: media time runs faster
  // than the arrival clock.
  if (_n >= 10 && _spanSeconds >= 1.0 && denominator > 0) {
    const double slope = (_n * _sxy - _sx * _sy) / denominator;
    summary.clockPpm = (slope - 1.0) * 1e6;
  }
  return summary;
}

WavAudio RtpReceiver::Audio() const { return {_options.format.sampleRate, _options.format.channels, _audio}; }

ArrivalTimes RtpReceiver::Arrivals() const {
  ArrivalTimes arrivals = _arrivals;
  // Steps are keyed by timeline position and stay valid when _start moves, so only the start has
  // to be filled in when copying.
  arrivals.start = _start;
  return arrivals;
}

}  // namespace rtp_peer
