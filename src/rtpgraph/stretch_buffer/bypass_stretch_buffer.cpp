/*
 * Passes float frames from pushes to pulls through one ring buffer at an unchanged rate, adding
 * silence or dropping old samples to bring the fill back near the target. Each push first goes
 * through PrePushLocked, which may refuse it, refill after an underflow or trim on overflow, and
 * only then stores its samples. Pulls go through PullLocked, which on a shortage sets _starved,
 * the flag the next accepted push acts on. Both directions use _scratch for layout conversion, so
 * that vector is covered by _mutex just as the ring is.
 */
#include "rtpgraph/stretch_buffer/bypass_stretch_buffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/metrics/registry.h"
#include "foundation/metrics/kinds/value_stat.h"
#include "foundation/text/format.h"
#include "media/buffers/audio_buffer.h"
#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_setup_check.h"

namespace Media {
namespace {

// Samples the buffer can take or give without conversion: 32-bit float, interleaved or of one
// channel.
bool IsPlainFloat(const media::AudioBuffer& buffer) noexcept {
  const media::AudioCodecType type = buffer.GetCodecType();
  return type == media::AudioCodecType::PCM32Float ||
         (type == media::AudioCodecType::PCM32FloatP && buffer.GetNumChans() == 1);
}

}  // namespace

// The corrections run in a fixed order, size limits, then one packet, then the target, because
// each compares against the capacity the step before left. A channel count of 0 becomes 1, since
// fills are computed by dividing by _channels.
BypassStretchBuffer::BypassStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels,
                                         const BypassStretchBufferSetup& setup)
    : _logPrefix(setup.Name + L".Bypass"),
      _logEnabled(setup.LogEnabled),
      _rate(setup.SampleRate),
      _channels(setup.Channels != 0 ? setup.Channels : 1) {
  if (_logEnabled) Log(5, _logPrefix + L": Creating BP stretch buffer ");
  uint32_t sizeMs = setup.SizeMs;
  if (sizeMs < kMinStretchBufferSizeMs) {
    sizeMs = kRaisedStretchBufferSizeMs;
  } else if (sizeMs > kMaxStretchBufferSizeMs) {
    sizeMs = kMaxStretchBufferSizeMs;
  }
  if (sizeMs != setup.SizeMs) Log(0, FormatWString(L"%ls: Stretch buffer size changed to %u ms.", _logPrefix.c_str(), sizeMs));
  // 64-bit products: a server-given size cannot wrap them.
  _capacityFrames = uint64_t{sizeMs} * _rate / 1000;
  // Each push carries a packet: a store smaller than one would refuse every push and play nothing.
  const uint64_t packetFrames = std::min(setup.PacketFrames, uint64_t{kMaxStretchBufferSizeMs} * _rate / 1000);
  // With a rate of 0 both sides are 0, so the division by _rate below is not reached.
  if (_capacityFrames < packetFrames) {
    _capacityFrames = packetFrames;
    // Rounded down, and used from here on in log lines only: 1024 frames at 44100 Hz give 23 ms,
    // while the capacity stays at 1024 frames.
    sizeMs = static_cast<uint32_t>(packetFrames * 1000 / _rate);
    Log(0, FormatWString(L"%ls: Stretch buffer size changed to one packet, %llu samples.", _logPrefix.c_str(),
                         static_cast<unsigned long long>(packetFrames)));
  }
  _targetFrames = uint64_t{setup.TargetMs} * _rate / 1000;
  // The pre-roll must fit the store.
  if (_targetFrames > _capacityFrames) {
    _targetFrames = _capacityFrames;
    Log(0, FormatWString(L"%ls: Stretch buffer target changed to %u ms.", _logPrefix.c_str(), sizeMs));
  }
  _store.Reserve(_capacityFrames * _channels);
  // Large enough for the biggest accepted transfer: pushes and pulls above _capacityFrames are
  // refused before they index it.
  _scratch.resize(_capacityFrames * _channels);

  metrics::Labels series;
  Network::AddLabels(series, {Network::kParamBufferSize});
  // Pulls write through this raw pointer, so the registry's series must live as long as the
  // buffer.
  _fillStat = &registry.Add<metrics::ValueStat>("buffer_size", "Stretch buffer size statistics (ms)", labels).Add(series);

  const std::lock_guard lock(_mutex);
  PreFillLocked(_targetFrames);
}

void BypassStretchBuffer::Log(int level, const std::wstring& text) const {
  if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) log->Write(text, level);
}

void BypassStretchBuffer::WriteLimited(RepeatLimiter& limiter, FixedText& line, uint64_t leftOut) const {
  limiter.Write(GetEnvironmentDebugLog(), 0, line, leftOut);
}

void BypassStretchBuffer::LogRefused(RepeatLimiter& limiter, std::string_view direction, uint64_t frames) {
  LogLimited(limiter, [&](FixedText& line) {
    line.Append(": Trying to ");
    line.Append(direction);
    line.Append(" ");
    line.AppendDecimal(frames);
    line.Append(" samples with max capacity of ");
    line.AppendDecimal(_capacityFrames);
    line.Append(" samples.");
  });
}

void BypassStretchBuffer::PreFillLocked(uint64_t frames) {
  // Never beyond the capacity: the store would grow.
  frames = std::min(frames, (_store.GetCapacity() - _store.GetCount()) / _channels);
  _store.PushGenerated([](float* destination, uint64_t count, uint64_t) { std::fill_n(destination, count, 0.0f); },
                       frames * _channels);
}

// With a target of 960 and pushes of 480 this gives 720: the push raises the fill to 1200, a pull
// of 480 brings it back to 720, and 960 lies midway. The min keeps the unsigned subtraction from
// wrapping when half the push exceeds the target.
uint64_t BypassStretchBuffer::RestartFrames(uint64_t pushFrames) const noexcept {
  return _targetFrames - std::min(_targetFrames, pushFrames / 2);
}

// The return value says whether to go on storing; `flag` says whether the stream stayed
// continuous. A public Push can therefore return false although its samples were stored, so
// callers must not take false as a reason to push the same samples again.
bool BypassStretchBuffer::PrePushLocked(uint64_t frames, bool& flag) {
  flag = true;
  // Tested before anything changes: a refused push leaves the stored samples and _starved as they
  // were.
  if (frames > _capacityFrames) {
    LogRefused(_refusedPushLines, "push", frames);
    return false;
  }
  // The store is empty here, because the pull that set _starved drained it and each push that
  // could refill it passes this point first.
  if (_starved) {
    PreFillLocked(RestartFrames(frames));
    _starved = false;
    flag = false;
  }
  const uint64_t freeFrames = (_store.GetCapacity() - _store.GetCount()) / _channels;
  if (freeFrames >= frames) return true;
  // Overflow: down to where a restart would leave it, then the push goes in behind what is kept.
  const uint64_t keep = RestartFrames(frames) * _channels;
  // With room for 4800 frames, 4500 stored, a target of 960 and a push of 480, only 300 are free:
  // 720 frames are kept, the oldest 3780 go, and the fill after the push is 1200. A store already
  // at or below `keep` loses nothing.
  if (_store.GetCount() > keep) _store.Drop(_store.GetCount() - keep);
  flag = false;
  if (_logEnabled) LogLimited(_overflowLines, [](FixedText& line) { line.Append(": Total overflow"); });
  return true;
}

bool BypassStretchBuffer::Push(const media::AudioBufferPtr& buffer) {
  // Another channel count would be read as this one's: refused.
  if (!buffer || !buffer->IsValid() || !buffer->IsPcm() || buffer->GetNumChans() != _channels) return false;
  const uint64_t frames = buffer->GetNumFrames();
  const std::lock_guard lock(_mutex);
  bool flag = true;
  if (!PrePushLocked(frames, flag)) return false;
  if (IsPlainFloat(*buffer)) {
    _store.Push(reinterpret_cast<const float*>(buffer->GetData()), frames * _channels);
  } else if (buffer->ReadFloat(_scratch.data(), _channels, false) == frames) {
    _store.Push(_scratch.data(), frames * _channels);
  } else {
    return false;
  }
  return flag;
}

bool BypassStretchBuffer::Push(const StretchBufferWriter& writer, uint64_t& frames) {
  if (!writer) return false;
  const std::lock_guard lock(_mutex);
  bool flag = true;
  if (!PrePushLocked(frames, flag)) return false;
  const uint32_t channels = _channels;
  const uint32_t rate = _rate;
  // The store's pieces end on frame boundaries: its size and head are whole frames.
  _store.PushGenerated(
      [&](float* destination, uint64_t samples, uint64_t offset) {
        // The ring counts in samples and the writer in frames. If 480 stereo frames arrive as
        // pieces of 600 and 360 samples, the writer is asked for 300 frames at offset 0, then 180
        // at offset 300.
        writer(destination, media::SampleCounter(int64_t(samples / channels), rate),
               media::SampleCounter(int64_t(offset / channels), rate), dsp::AudioChannelPlacement::Interleaved,
               std::nullopt);
      },
      frames * _channels);
  return flag;
}

bool BypassStretchBuffer::Push(const float* samples, uint64_t& frames) {
  if (samples == nullptr) return false;
  const std::lock_guard lock(_mutex);
  bool flag = true;
  if (!PrePushLocked(frames, flag)) return false;
  // Planes become interleaved frames: with 480 stereo frames, the second channel's first sample
  // moves from index 480 to index 1.
  for (uint64_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < _channels; ++c) _scratch[i * _channels + c] = samples[c * frames + i];
  }
  _store.Push(_scratch.data(), frames * _channels);
  return flag;
}

// A shortage is not served in part: the leftover samples are dropped too, so the next push
// restarts from a known fill. Such a pull leaves the fill statistic untouched.
bool BypassStretchBuffer::PullLocked(float* destination, uint64_t frames) {
  const uint64_t samples = frames * _channels;
  if (_store.GetCount() < samples) {
    _store.Drop(_store.GetCount());
    _starved = true;
    std::fill_n(destination, samples, 0.0f);
    return false;
  }
  _store.Pop(destination, samples);
  RecordFillLocked(frames);
  return true;
}

// After an underflow the destination holds silence, but a refused pull returns before writing to
// it, so false alone does not tell the caller what the destination contains.
bool BypassStretchBuffer::Pull(float* destination, uint64_t& frames) {
  if (destination == nullptr) return false;
  bool pulled = false;
  {
    const std::lock_guard lock(_mutex);
    if (frames > _capacityFrames) {
      LogRefused(_refusedPullLines, "pull", frames);
      return false;
    }
    pulled = PullLocked(_scratch.data(), frames);
    for (uint64_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < _channels; ++c) destination[c * frames + i] = _scratch[i * _channels + c];
    }
  }
  // Reported once the lock is released, so writing this line does not hold up a push.
  if (!pulled && _logEnabled) LogLimited(_underflowLines, [](FixedText& line) { line.Append(": Total underflow"); });
  return pulled;
}

bool BypassStretchBuffer::Pull(const media::AudioBufferPtr& buffer) {
  if (!buffer || !buffer->IsValid() || !buffer->IsPcm() || buffer->GetNumChans() != _channels) return false;
  const uint64_t frames = buffer->GetNumFrames();
  const std::lock_guard lock(_mutex);
  if (frames > _capacityFrames) {
    LogRefused(_refusedPullLines, "pull", frames);
    return false;
  }
  if (IsPlainFloat(*buffer)) return PullLocked(reinterpret_cast<float*>(buffer->GetData()), frames);
  const bool pulled = PullLocked(_scratch.data(), frames);
  // Done after an underflow too, so that the caller's buffer receives the silence from _scratch.
  buffer->WriteFloat(_scratch.data(), frames, _channels, false);
  return pulled;
}

metrics::ValueStatData BypassStretchBuffer::GetFillStatistics() {
  const std::lock_guard lock(_mutex);
  return _fillStat->GetData();
}

uint64_t BypassStretchBuffer::GetSize() {
  const std::lock_guard lock(_mutex);
  return _store.GetCount() / _channels;
}

void BypassStretchBuffer::RecordFillLocked(uint64_t frames) {
  const uint64_t framesPerMs = _rate / 1000;
  // Counts pulled audio in whole milliseconds, not wall time: 480 frames at 48000 Hz add 10. A
  // rate below 1000 adds nothing, so the statistic is then not reset here.
  if (framesPerMs != 0) _accumulatedMs += double(frames / framesPerMs);
  // Pulls of 10 ms reach exactly 1000 at the hundredth and pass it at the next, which resets the
  // statistic. The fill added below is then the first sample of the new period.
  if (_accumulatedMs > 1000) {
    _accumulatedMs = 0;
    _fillStat->Reset();
  }
  _fillStat->Add(double(_store.GetCount() / _channels));
}

}  // namespace Media
