// Positioning a media file by seconds, by sample position or by video time: the position is
// aligned to what the file can address, the file seeks its pre-roll earlier (a decoder needs
// the frames before a position to reach it settled), and after a successful seek the queue is
// emptied, every chain reset and each stream's pre-roller armed with the aligned position, so
// that the first buffer after it starts there.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media/files/media_file.h"

namespace media {
namespace {

// The value logged for a position that could not be read.
constexpr double kInvalidPosition = -99999.0;
// The duration of a file without a stream that has one.
constexpr double kNoDuration = -9999.0;

// Resets every processor from the chain's output upstream.
void ResetChain(const MediaSourcePtr& output) {
  MediaSourcePtr link = output;
  while (link) {
    IMediaProcessor* processor = link->AsMediaProcessor();
    if (processor == nullptr) break;
    processor->Reset();
    link = processor->GetSource();
  }
}

// `seconds` at `rate` (a time base), truncated as SetSeconds does, except that a product a
// rounding error short of a whole sample (frame) counts as that one: a position aligned to the
// rate, n / rate seconds, comes back as n.
SampleCounter SamplesAt(double seconds, uint32_t rate) {
  SampleCounter at(0, rate);
  at.SetSeconds(seconds);
  if (rate != 0 && SampleCounter(at.Samples + 1, rate).ToSeconds() <= seconds) ++at.Samples;
  return at;
}

MediaTime TimeAt(double seconds, const TimeBase& base) {
  MediaTime at(0, base);
  at.SetSeconds(seconds);
  if (base.IsValid() && MediaTime(at.Value + 1, base).ToSeconds() <= seconds) ++at.Value;
  return at;
}

}  // namespace

double MediaFile::SeekTarget(double seconds) {
  const double preroll = GetSeekPreroll(seconds);
  return seconds > preroll ? seconds - preroll : 0.0;
}

void MediaFile::RestartStreams(const AlignedPosition& position) {
  _queue.clear();
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) ResetChain(stream->ChainOutput);
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) ResetChain(stream->ChainOutput);
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) {
    if (!stream->SourceFormat || !stream->Preroller) continue;
    MediaTime at(0, stream->SourceFormat->GetFrameRate());
    if (position.Time.Base.IsValid()) {
      at.AssignRescaled(position.Time);
    } else {
      at = TimeAt(position.Seconds, at.Base);
    }
    stream->Preroller->SetPrerollPosition(at.Value);
  }
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) {
    if (!stream->SourceFormat || !stream->Preroller) continue;
    SampleCounter at(0, stream->SourceFormat->GetSampleFreq());
    if (position.Samples.Rate != 0) {
      at.AssignRescaled(position.Samples);
    } else {
      at = SamplesAt(position.Seconds, at.Rate);
    }
    stream->Preroller->SetPrerollPosition(at.Samples);
  }
}

void MediaFile::LogPositioning(const wchar_t* word, double seconds, bool ok) const {
  if (!IsVerbose()) return;
  wchar_t value[64];
  std::swprintf(value, sizeof value / sizeof value[0], L"%f", seconds);
  LogLine(2, std::wstring(L"MediaFile: Set position by ") + word + L" to " + value + L" seconds " +
                 (ok ? L"OK" : L"Failed") + L" : \"" + _name + L"\"");
}

bool MediaFile::SetPositionBySeconds(double seconds) {
  AlignedPosition aligned;
  aligned.Seconds = AlignSeconds(seconds);
  // A time that no sample position holds (not a number, infinite, too large) would come out of
  // the seek as some other position.
  const bool ok = std::isfinite(aligned.Seconds) && SeekSeconds(SeekTarget(aligned.Seconds));
  if (ok) RestartStreams(aligned);
  LogPositioning(L"time", seconds, ok);
  return ok;
}

bool MediaFile::SetPositionBySamples(const SampleCounter& position) {
  if (position.Rate == 0) {
    LogPositioning(L"audiopos", kInvalidPosition, false);
    return false;
  }
  AlignedPosition aligned;
  aligned.Samples = AlignSamplePosition(position);
  aligned.Seconds = aligned.Samples.ToSeconds();
  SampleCounter target(0, aligned.Samples.Rate);
  target.SetSeconds(SeekTarget(aligned.Seconds));
  const bool ok = SeekSamples(target);
  if (ok) RestartStreams(aligned);
  LogPositioning(L"audiopos", position.ToSeconds(), ok);
  return ok;
}

bool MediaFile::SetPositionByVideoTime(const MediaTime& time) {
  if (!time.Base.IsValid()) {
    LogPositioning(L"videopos", kInvalidPosition, false);
    return false;
  }
  AlignedPosition aligned;
  aligned.Time = AlignVideoTime(time);
  aligned.Seconds = aligned.Time.ToSeconds();
  MediaTime target(0, time.Base);
  target.SetSeconds(SeekTarget(aligned.Seconds));
  const bool ok = SeekVideoTime(target);
  if (ok) RestartStreams(aligned);
  LogPositioning(L"videopos", time.ToSeconds(), ok);
  return ok;
}

double MediaFile::GetDuration() {
  double longest = kNoDuration;
  bool found = false;
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) {
    if (!stream->Duration.Base.IsValid()) continue;
    longest = found ? std::max(longest, stream->Duration.ToSeconds()) : stream->Duration.ToSeconds();
    found = true;
  }
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) {
    if (stream->Duration.Rate == 0) continue;
    longest = found ? std::max(longest, stream->Duration.ToSeconds()) : stream->Duration.ToSeconds();
    found = true;
  }
  return longest;
}

}  // namespace media
