// A media file's delivery: buffers pulled from the set-up streams' chains wait in the media
// queue, keyed by their time, and come out in time order. The files deliver nothing from a read
// while the queue holds a buffer, so in steady state each call reads one buffer of the file.

#include <cstdio>
#include <tuple>
#include <utility>

#include "media/files/media_file.h"

namespace media {
namespace {

// Rounds of pulling before a call gives up and delivers the empty buffer.
constexpr int kFillCycles = 10;

}  // namespace

bool MediaFile::AnyStreamNeedsData(int64_t head) const {
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) {
    if (stream->ChainOutput && (!stream->QueuedEnd.Base.IsValid() || stream->QueuedEnd.ToMicroseconds() < head)) {
      return true;
    }
  }
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) {
    if (stream->ChainOutput && (stream->QueuedEnd.Rate == 0 || stream->QueuedEnd.ToMicroseconds() < head)) {
      return true;
    }
  }
  return false;
}

void MediaFile::PullAudio(bool repeating) {
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) {
    do {
      MediaBuffer buffer;
      if (stream->ChainOutput) stream->ChainOutput->GetMediaData(buffer);
      if (buffer.IsEmpty()) break;
      if (buffer.Audio) stream->QueuedEnd = buffer.Audio->GetEndTimestamp();
      const int64_t key = buffer.GetTimeMicroseconds();
      _queue.emplace(std::piecewise_construct, std::forward_as_tuple(key),
                     std::forward_as_tuple(stream->GetIndex(), std::move(buffer)));
    } while (repeating);
  }
}

void MediaFile::PullVideo(bool repeating) {
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) {
    do {
      MediaBuffer buffer;
      if (stream->ChainOutput) stream->ChainOutput->GetMediaData(buffer);
      if (buffer.IsEmpty()) break;
      if (buffer.Video) stream->QueuedEnd = buffer.Video->GetEndTimestamp();
      const int64_t key = buffer.GetTimeMicroseconds();
      _queue.emplace(std::piecewise_construct, std::forward_as_tuple(key),
                     std::forward_as_tuple(stream->GetIndex(), std::move(buffer)));
    } while (repeating);
  }
}

void MediaFile::FillMediaQueue(MediaBuffer& buffer) {
  for (int cycle = 0; cycle < kFillCycles; ++cycle) {
    if (!_queue.empty() && !AnyStreamNeedsData(_queue.begin()->first)) break;
    PullVideo(false);
    PullAudio(false);
    PullVideo(true);
    PullAudio(true);
  }
  buffer = MediaBuffer();
  if (_queue.empty()) return;
  const auto head = _queue.begin();
  const uint64_t index = head->second.StreamIndex;
  buffer = std::move(head->second.Buffer);
  _queue.erase(head);
  if (buffer.Audio && index < _audioStreams.size()) {
    _audioStreams[index]->DeliveredPosition = buffer.Audio->GetEndTimestamp();
    _position = _audioStreams[index]->DeliveredPosition.ToSeconds();
  } else if (buffer.Video && index < _videoStreams.size()) {
    _videoStreams[index]->DeliveredPosition = buffer.Video->GetEndTimestamp();
    _position = _videoStreams[index]->DeliveredPosition.ToSeconds();
  }
}

void MediaFile::GetMediaData(MediaBuffer& buffer) {
  BeginGetMediaData();
  FillMediaQueue(buffer);
  if (!_lastDelivered.IsEmpty() && !buffer.IsEmpty()) _ptsChecker.Check(_lastDelivered, buffer);
  _lastDelivered = MediaBuffer(buffer);
  if (IsVerbose()) {
    wchar_t position[64];
    std::swprintf(position, sizeof position / sizeof position[0], L"%f", _position);
    LogLine(4, std::wstring(L"MediaFile: GetMediaData returns ") +
                   (buffer.Video ? L"video" : buffer.Audio ? L"audio" : L"empty") + L" pos = " + position + L" : \"" +
                   _name + L"\"");
  }
  EndGetMediaData();
}

}  // namespace media
