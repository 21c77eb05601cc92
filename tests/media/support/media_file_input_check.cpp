/*
 * Opens arbitrary bytes through the media library and reports the first broken property as text.
 * Both entry points wrap the bytes in a memory file and pass what the factory opens to
 * CheckOpenedFile, which reads the stream with Drain from the start, from the middle and from the
 * start again. MPEG bytes first go through CheckParser, once per parse mode. A file that does not
 * open, or a setup or seek that is refused, counts as no failure.
 */
#include "support/media_file_input_check.h"

#include <cstdint>
#include <memory>

#include "media/buffers/media_buffer.h"
#include "media/codecs/mpeg/mpeg1_audio_stream_parser.h"
#include "media/files/media_file_factory.h"
#include "media/files/mpeg/mpeg_file_tags.h"
#include "media/impl/library_init_term.h"
#include "support/input_check_failure.h"
#include "support/memory_file.h"
#include "support/memory_reader.h"

namespace test_support {
namespace {

using media::AudioCodecType;

constexpr uint64_t kMaxReadBytes = 16 * 1024 * 1024;

// Delivers stream 0 until the end (or `limit` buffers): every buffer whole, within the read
// limit and following the one before; the first at or after `from`.
std::string Drain(media::IMediaFile& file, uint64_t bound, int64_t from, uint64_t limit) {
  // Negative until the first buffer arrives: that one is held against `from`, and later ones must
  // start exactly where the one before ended.
  int64_t next = -1;
  for (uint64_t calls = 0; limit == 0 || calls < limit; ++calls) {
    // With a `limit` of 0 this is what stops a stream that never delivers the empty buffer marking
    // its end.
    if (calls > bound) return CheckFailure("delivery does not end after buffers", int64_t(calls));
    media::MediaBuffer buffer;
    file.GetMediaData(buffer);
    if (buffer.IsEmpty()) return {};
    if (!buffer.Audio || buffer.Video) return "a buffer that is not audio";
    const media::AudioBuffer& audio = *buffer.Audio;
    if (audio.GetNumFrames() == 0) return "a buffer without frames";
    if (audio.GetDataSize() > kMaxReadBytes) return CheckFailure("a buffer of bytes", int64_t(audio.GetDataSize()));
    if (next < 0 && audio.GetTimestamp() < from) return CheckFailure("a positioned stream starts before its position at", audio.GetTimestamp());
    if (next >= 0 && audio.GetTimestamp() != next) return CheckFailure("a buffer does not follow the one before at", audio.GetTimestamp());
    next = audio.GetEndTimestamp().Samples;
  }
  return {};
}

std::string CheckOpenedFile(media::IMediaFile& file, uint64_t inputSize) {
  if (file.GetStreamCount(media::MediaType::Audio) != 1) return "not one audio stream";
  const media::AudioFormatPtr format = file.GetAudioStreamFormat(0);
  if (!format || !format->IsValid()) return "an invalid stream format";
  const uint32_t rate = format->GetSampleFreq();
  const media::SampleCounter duration = file.GetAudioStreamDuration(0);
  if (duration.Rate != rate || duration.Samples < 0) return CheckFailure("a duration of samples", duration.Samples);
  // PCM as the file holds it, MPEG decoded into 16-bit samples.
  const AudioCodecType type = format->IsPcm() ? format->GetCodecType() : AudioCodecType::PCM16Fixed;
  // A format the file refuses to deliver is accepted, and the delivery checks are skipped.
  if (!file.SetupAudioStreaming(0, std::make_shared<media::AudioFormat>(type, rate, format->GetNumChans()), L"in")) {
    return {};
  }
  // The bound grows with the input: 1000 bytes give 1016, and the added 16 leaves room for tiny
  // inputs.
  const uint64_t bound = inputSize + 16;
  if (std::string failure = Drain(file, bound, 0, 0); !failure.empty()) return failure;
  const double middle = duration.ToSeconds() / 2;
  // The middle as a sample count at the stream's rate, to compare with timestamps: 2.5 seconds at
  // 8000 Hz is 20000.
  media::SampleCounter aligned(0, rate);
  aligned.SetSeconds(middle);
  if (file.SetPositionBySeconds(middle)) {
    if (std::string failure = Drain(file, bound, aligned.Samples, 0); !failure.empty()) return "after a seek: " + failure;
  }
  // At most eight buffers are read after the rewind; the stream was already delivered to its end
  // above.
  if (file.SetPositionBySamples({0, rate})) {
    if (std::string failure = Drain(file, bound, 0, 8); !failure.empty()) return "after a rewind: " + failure;
  }
  return {};
}

// The parser over the data between the tags, building a full index: every frame once, in order.
std::string CheckParser(std::string_view bytes, int32_t mode) {
  // The parser gets a bare pointer to this reader, so the reader is declared first and outlives
  // it.
  MemoryReader reader{std::string(bytes)};
  media::MpegFileTags tags;
  if (!media::ScanMpegFileTags(reader, bytes.size(), tags)) return {};
  if (tags.DataOffset + tags.DataLength > bytes.size()) return CheckFailure("tags leave data past the end", int64_t(tags.DataLength));
  const media::Mpeg1AudioStreamParserPtr parser =
      media::CreateMpeg1AudioStreamParser(&reader, tags.DataOffset, tags.DataLength);
  if (!parser) return "no parser";
  if (!parser->Open(mode)) return {};
  if (parser->GetFrameSamples() == 0 || parser->GetSampleRate() == 0) return "opened without a format";
  if (parser->GetDataLength() > tags.DataLength) return CheckFailure("a data length grown to", int64_t(parser->GetDataLength()));
  // With no frame shorter than 24 bytes, 2400 bytes of data hold at most 100 frames and the bound
  // is 102.
  const uint64_t bound = tags.DataLength / kShortestMpegFrame + 2;
  uint64_t frames = 0;
  // Frames are stamped from 0 on, each later than the one before (frames of a stream joined on
  // at another rate count at the first stream's).
  int64_t stamped = -1;
  while (media::AudioBufferPtr frame = parser->ReadFrame()) {
    if (frames > bound) return CheckFailure("frames do not end after", int64_t(frames));
    if (frame->GetDataSize() == 0 || frame->GetDataSize() > kMaxReadBytes) return CheckFailure("a frame of bytes", int64_t(frame->GetDataSize()));
    const int64_t stamp = frame->GetTimestamp();
    // The first stamp must be exactly 0; after that a repeated or earlier stamp fails, while a gap
    // passes.
    if ((frames == 0 && stamp != 0) || stamp <= stamped) return CheckFailure("a frame stamped", stamp);
    stamped = stamp;
    ++frames;
  }
  // Up to three frames are read from the middle without looking at them: the seek and the reads
  // only have to return.
  if (parser->Seek(int64_t(parser->GetTotalSamples() / 2))) {
    for (int i = 0; i < 3 && parser->ReadFrame(); ++i) {
    }
  }
  return {};
}

}  // namespace

std::string CheckWaveFileInput(std::string_view bytes) {
  // Declared first so that it is destroyed last, after the media file that uses the library.
  const media::impl::LibraryInitTerm library;
  std::unique_ptr<fs::IFile> file = std::make_unique<MemoryFile>(std::string(bytes));
  media::MediaFilePtr media = media::CreateRiffWaveAudioFile(file, L"input.wav");
  return media ? CheckOpenedFile(*media, bytes.size()) : std::string();
}

std::string CheckMpegFileInput(std::string_view bytes) {
  const media::impl::LibraryInitTerm library;
  // Both modes must pass before the file itself is opened; the parser works on its own copy of the
  // bytes.
  for (const int32_t mode : {media::kMpeg1ParseFullIndex, media::kMpeg1ParseStatistics}) {
    if (std::string failure = CheckParser(bytes, mode); !failure.empty()) return "parser: " + failure;
  }
  std::unique_ptr<fs::IFile> file = std::make_unique<MemoryFile>(std::string(bytes));
  media::MediaFilePtr media = media::CreateMpegV1AudioFile(file, L"input.mp3");
  return media ? CheckOpenedFile(*media, bytes.size()) : std::string();
}

}  // namespace test_support
