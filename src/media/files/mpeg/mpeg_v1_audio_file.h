#pragma once
// The media file over a file of MPEG audio frames (layer II or layer III): the tags around the
// frames are measured first, and the stream parser gets only the bytes between them. One audio
// stream of MP2 or MP3 buffers, each a compressed frame; a consumer asking for PCM gets a decoder
// in the stream's chain. One thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "media/codecs/mpeg/mpeg1_audio_stream_parser.h"
#include "media/files/media_file.h"
#include "media/files/mpeg/mpeg_file_tags.h"

namespace media {

class MpegV1AudioFile final : public MediaFile {
 public:
  // Takes the file and opens.
  MpegV1AudioFile(std::unique_ptr<fs::IFile> file, std::wstring name);

  // The tags found around the frames.
  const MpegFileTags& GetTags() const noexcept { return _tags; }
  // The parser of the frames; empty until the file was parsed.
  const Mpeg1AudioStreamParserPtr& GetParser() const noexcept { return _parser; }

 protected:
  bool ParseFile() override;
  void RewindToData() override;
  bool PrepareAudioStreaming(uint64_t index) override;
  AudioBufferPtr ReadAudio(uint64_t index) override;
  double GetSeekPreroll(double seconds) override;
  MediaTime AlignVideoTime(const MediaTime& time) override;
  SampleCounter AlignSamplePosition(const SampleCounter& position) override;
  double AlignSeconds(double seconds) override;
  bool SeekSamples(const SampleCounter& position) override;
  bool DoSeekSeconds(double seconds) override;

 private:
  uint32_t GetStreamRate() const noexcept { return _parser ? _parser->GetSampleRate() : 0; }
  bool SeekStream(const SampleCounter& target);

  Mpeg1AudioStreamParserPtr _parser;
  uint64_t _streamIndex = kNoIndex;
  MpegFileTags _tags;
};

}  // namespace media
