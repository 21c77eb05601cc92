// Positioning a media file by seconds, by sample position or by video time: the position is
// aligned to what the file can address, the file seeks its pre-roll earlier (a decoder needs
// the frames before a position to reach it settled), and after a successful seek the queue is
// emptied, every chain reset and each stream's pre-roller armed with the aligned position, so
// that the first buffer after it starts there. The end of the file (of its longest stream) is a
// position that delivers nothing more; a position past it, or one no sample count holds, is
// refused before anything moves.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "media/files/audio_stream_alignment.h"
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

// `seconds` in `base`, truncated as SetSeconds does, except that a quotient a rounding error
// short of a whole unit counts as that one. False when no value of the base holds them.
bool TimeAt(double seconds, const TimeBase& base, MediaTime& at) {
  at = {0, base};
  if (!at.SetSeconds(seconds)) return false;
  if (at.Value < std::numeric_limits<int64_t>::max() && MediaTime(at.Value + 1, base).ToSeconds() <= seconds) {
    ++at.Value;
  }
  return true;
}

}  // namespace

double MediaFile::SeekTarget(double seconds) {
  const double preroll = GetSeekPreroll(seconds);
  return seconds > preroll ? seconds - preroll : 0.0;
}

bool MediaFile::AudioPositionAt(const AlignedPosition& position, uint32_t rate, SampleCounter& at) {
  at = {0, rate};
  if (position.Samples.Rate != 0) return at.AssignRescaled(position.Samples);
  return SamplesAtSeconds(position.Seconds, rate, at);
}

bool MediaFile::VideoPositionAt(const AlignedPosition& position, const TimeBase& base, MediaTime& at) {
  at = {0, base};
  if (position.Time.Base.IsValid()) return at.AssignRescaled(position.Time);
  return TimeAt(position.Seconds, base, at);
}

bool MediaFile::IsPastTheEnd(const AlignedPosition& position) const {
  // The file ends with its longest stream; a file whose streams tell no length is not judged.
  bool measured = false;
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) {
    if (!stream->Duration.Base.IsValid()) continue;
    measured = true;
    MediaTime at;
    if (VideoPositionAt(position, stream->Duration.Base, at) && at.Value <= stream->Duration.Value) return false;
  }
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) {
    if (stream->Duration.Rate == 0) continue;
    measured = true;
    SampleCounter at;
    if (AudioPositionAt(position, stream->Duration.Rate, at) && at.Samples <= stream->Duration.Samples) return false;
  }
  return measured;
}

void MediaFile::RestartStreams(const AlignedPosition& position) {
  _queue.clear();
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) ResetChain(stream->ChainOutput);
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) ResetChain(stream->ChainOutput);
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) {
    if (!stream->SourceFormat || !stream->Preroller) continue;
    MediaTime at;
    VideoPositionAt(position, stream->SourceFormat->GetFrameRate(), at);
    stream->Preroller->SetPrerollPosition(at.Value);
  }
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) {
    if (!stream->SourceFormat || !stream->Preroller) continue;
    SampleCounter at;
    AudioPositionAt(position, stream->SourceFormat->GetSampleFreq(), at);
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
  const bool ok = std::isfinite(aligned.Seconds) && !IsPastTheEnd(aligned) && SeekSeconds(SeekTarget(aligned.Seconds));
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
  const bool ok = aligned.Samples.Rate != 0 && !IsPastTheEnd(aligned) &&
                  target.SetSeconds(SeekTarget(aligned.Seconds)) && SeekSamples(target);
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
  const bool ok = aligned.Time.Base.IsValid() && !IsPastTheEnd(aligned) &&
                  target.SetSeconds(SeekTarget(aligned.Seconds)) && SeekVideoTime(target);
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
