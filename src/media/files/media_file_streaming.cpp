// A media file's streams set up for their consumer: the conversion chain from what the file's
// reads deliver to the format asked for, the pre-roller where the stream is PCM (or raw video),
// and the requests a consumer makes of a set-up stream.

#include "media/files/media_file.h"
#include "media/interfaces/audio_stream_decoder.h"
#include "media/processors/conversion_chain.h"
#include "media/processors/processor_factories.h"

namespace media {
namespace {

// Puts the pre-roller in front of the first link, walking upstream from the chain's output, at
// which `stopsAt` holds (or that is no processor); the link visited just before it is connected
// to the pre-roller instead, or, when the output itself stops the walk, the pre-roller becomes
// the output.
template <typename Preroller, typename StopsAt>
void InsertPreroller(MediaSourcePtr& output, const std::shared_ptr<Preroller>& preroller, StopsAt stopsAt,
                     const MediaStreamDescPtr& stream, MediaType kind) {
  // Stays null when the walk stops at the output itself, and that alone decides below whether a
  // link is reconnected or `output` replaced. For output -> resampler -> decoder with a stop at
  // the decoder, it ends as the resampler and `link` as the decoder.
  IMediaProcessor* before = nullptr;
  MediaSourcePtr link = output;
  while (link) {
    IMediaProcessor* processor = link->AsMediaProcessor();
    if (processor == nullptr || stopsAt(*link)) break;
    before = processor;
    link = processor->GetSource();
  }
  if (before != nullptr) {
    before->Connect(preroller);
  } else {
    output = preroller;
  }
  // `link` holds its own reference to the upstream part, which therefore outlives its replacement
  // in `output` above. If the walk ran out of sources, `link` is empty here and the pre-roller is
  // connected to that.
  preroller->Connect(link);
  preroller->SetStreamDesc(stream, kind);
}

// Matches by name, not by descriptor identity, and the first record with the name wins. An empty
// descriptor on either side matches nothing. The pointer returned is borrowed from the record's
// owner in `streams`.
template <typename Streams>
auto FindStream(const Streams& streams, const MediaStreamDescPtr& stream) -> decltype(streams.front().get()) {
  if (IsEmptyStream(stream)) return nullptr;
  for (const auto& record : streams) {
    if (!IsEmptyStream(record->Stream) && record->Stream->GetName() == stream->GetName()) return record.get();
  }
  return nullptr;
}

}  // namespace

// Needs StreamingFormat and a non-empty Stream, so the set-up assigns both first. On failure it
// leaves the record as it was, and the caller is the one to call ClearStreaming.
bool MediaFile::BuildAudioChain(const MediaFileAudioChannelPtr& stream) {
  if (!stream->StoredFormat || !stream->StreamingFormat || IsEmptyStream(stream->Stream)) return false;
  const ConversionChain chain =
      BuildAudioConversionChain(stream->SourceFormat, stream->StreamingFormat, stream->Stream, stream);
  if (!chain.second) return false;
  stream->ChainOutput = chain.first;
  // Dropped first, so that a repeated set-up whose stored format is not valid does not keep the
  // pre-roller of the chain before it.
  stream->Preroller.reset();
  if (stream->StoredFormat->IsValid()) stream->Preroller = CreateAudioPcmPreroller();
  if (stream->Preroller) {
    // Stopping at the decoder puts the pre-roller directly downstream of it, where it receives
    // decoded samples and not compressed frames. Without a decoder the walk goes on to the first
    // link that is no processor.
    InsertPreroller(
        stream->ChainOutput, stream->Preroller,
        [](IMediaSource& link) { return link.AsAudioStreamDecoder() != nullptr; }, stream->Stream,
        MediaType::Audio);
  }
  return true;
}

bool MediaFile::BuildVideoChain(const MediaFileVideoChannelPtr& stream) {
  if (!stream->StoredFormat || !stream->StreamingFormat || IsEmptyStream(stream->Stream)) return false;
  const ConversionChain chain =
      BuildVideoPassThrough(stream->SourceFormat, stream->StreamingFormat, stream->Stream, stream);
  if (!chain.second) return false;
  stream->ChainOutput = chain.first;
  stream->Preroller.reset();
  if (stream->StoredFormat->IsValid()) stream->Preroller = CreateVideoPreroller();
  if (stream->Preroller) {
    // No link stops this walk by its kind, so the pre-roller lands in front of the first link that
    // is no processor, upstream of every processor passed.
    InsertPreroller(
        stream->ChainOutput, stream->Preroller, [](IMediaSource&) { return false; }, stream->Stream,
        MediaType::Video);
  }
  return true;
}

// Sets up one audio stream for PCM output, in an order that matters: descriptor and streaming
// format first, because BuildAudioChain refuses to work without them, then the chain, the counters
// and the file's own preparation. A call refused by the first check changes nothing, so an earlier
// set-up of the stream stays in place.
bool MediaFile::SetupAudioStreaming(uint64_t index, const AudioFormatPtr& format, const std::wstring& streamId) {
  if (index >= _audioStreams.size() || !format || !format->IsPcm() || !_audioStreams[index]->StoredFormat) {
    return false;
  }
  const MediaFileAudioChannelPtr& stream = _audioStreams[index];
  AssignStreamDesc(stream->Stream, streamId);
  stream->StreamingFormat = MakeSharedAudioFormatCopy(*format);
  LogStreamFormat(MediaType::Audio, index, L"streaming", stream->StreamingFormat.get());
  bool ok = false;
  if (CanStreamAudio(index) && stream->SourceFormat) {
    LogStreamFormat(MediaType::Audio, index, L"source", stream->SourceFormat.get());
    if (BuildAudioChain(stream)) {
      // What is delivered is counted at the consumer's rate, what is read at the stored rate. With
      // 441000 stored samples at 44100 Hz and a consumer at 48000 Hz, StreamingDuration becomes
      // 480000 at 48000, while ReadPosition starts as 0 at 44100.
      const uint32_t rate = stream->StreamingFormat->GetSampleFreq();
      stream->DeliveredPosition = {0, rate};
      stream->StreamingDuration = {0, rate};
      stream->StreamingDuration.AssignRescaled(stream->Duration);
      stream->ReadPosition = {0, stream->StoredFormat->GetSampleFreq()};
      stream->QueuedEnd.Clear();
      // Comes last because the file's override can still refuse, for instance when its parser
      // cannot go back to sample 0; the finished chain is then given up below.
      ok = PrepareAudioStreaming(index);
    }
  }
  // Reached by each failure after the first check, so a half-built chain or a format without a
  // chain is not left for a consumer to read from.
  if (!ok) stream->ClearStreaming();
  LogSetup(MediaType::Audio, index, ok, streamId);
  return ok;
}

// The same sequence as for audio, for raw video only: positions count frames at a frame rate
// instead of samples, and the chain is a pass-through with a pre-roller.
bool MediaFile::SetupVideoStreaming(uint64_t index, const VideoFormatPtr& format, const std::wstring& streamId) {
  if (index >= _videoStreams.size() || !format || !format->IsRaw() || !_videoStreams[index]->StoredFormat) {
    return false;
  }
  const MediaFileVideoChannelPtr& stream = _videoStreams[index];
  AssignStreamDesc(stream->Stream, streamId);
  stream->StreamingFormat = MakeSharedVideoFormatCopy(*format);
  LogStreamFormat(MediaType::Video, index, L"streaming", stream->StreamingFormat.get());
  bool ok = false;
  if (CanStreamVideo(index) && stream->SourceFormat) {
    LogStreamFormat(MediaType::Video, index, L"source", stream->SourceFormat.get());
    if (BuildVideoChain(stream)) {
      const TimeBase frameRate = stream->StreamingFormat->GetFrameRate();
      stream->DeliveredPosition = {0, frameRate};
      stream->StreamingDuration = {0, frameRate};
      stream->StreamingDuration.AssignRescaled(stream->Duration);
      stream->ReadPosition = {0, stream->StoredFormat->GetFrameRate()};
      stream->QueuedEnd.Clear();
      ok = PrepareVideoStreaming(index);
    }
  }
  if (!ok) stream->ClearStreaming();
  LogSetup(MediaType::Video, index, ok, streamId);
  return ok;
}

void MediaFile::LogSetup(MediaType kind, uint64_t index, bool ok, const std::wstring& streamId) const {
  if (!IsVerbose()) return;
  LogLine(2, std::wstring(kind == MediaType::Video ? L"MediaFile: setup video#" : L"MediaFile: setup audio#") +
                 std::to_wstring(index) + L" streaming " + (ok ? L"OK" : L"Failure") + L"; id=\"" + streamId +
                 L"\": \"" + _name + L"\"");
}

// The requested type is ignored: the output was fixed by the set-up, and the answer tells the
// caller what it gets. Undefined means that the stream is unknown or has no streaming format.
AudioCodecType MediaFile::SetAudioOutputType(AudioCodecType, const MediaStreamDescPtr& stream) {
  const MediaFileAudioChannel* record = FindStream(_audioStreams, stream);
  return record != nullptr && record->StreamingFormat ? record->StreamingFormat->GetCodecType()
                                                      : AudioCodecType::Undefined;
}

VideoCodecType MediaFile::SetVideoOutputType(VideoCodecType, const MediaStreamDescPtr& stream) {
  const MediaFileVideoChannel* record = FindStream(_videoStreams, stream);
  return record != nullptr && record->StreamingFormat ? record->StreamingFormat->GetCodecType()
                                                      : VideoCodecType::Undefined;
}

// The chain's output is asked first, as it may settle on another number than requested; the record
// answers only while there is no chain. The result is kept in the record, where a file can look up
// how much to read at a time. An unknown stream gives 0.
uint64_t MediaFile::SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) {
  MediaFileAudioChannel* record = FindStream(_audioStreams, stream);
  if (record == nullptr) return 0;
  const uint64_t answer = record->ChainOutput ? record->ChainOutput->SetFramesPerBuffer(frames, stream)
                                              : record->SetFramesPerBuffer(frames, stream);
  record->FramesPerBuffer = FramesPerBufferOr(answer);
  return record->FramesPerBuffer;
}

}  // namespace media
