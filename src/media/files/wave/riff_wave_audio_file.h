#pragma once
// The media file over a RIFF WAVE file: one audio stream of PCM or IEEE float samples, or of
// MPEG audio frames, in the "data" chunk. The header is parsed before the file is made (the
// factory's WAVE creator); everything that depends on the coding of the data is left to a codec
// part chosen by the header's format tag. One thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "media/files/media_file.h"
#include "media/files/wave_header.h"

namespace media {

class RiffWaveCodecSpecificPart;

class RiffWaveAudioFile final : public MediaFile {
 public:
  // Takes the file and a copy of its parsed header, and opens.
  RiffWaveAudioFile(std::unique_ptr<fs::IFile> file, std::wstring name, const RIFF::WaveHeader& header);

  // What the codec parts use of their file.
  const RIFF::WaveHeader& GetHeader() const noexcept { return _header; }
  // Registers the stream; its index, or kNoIndex without a format.
  uint64_t RegisterStream(const AudioFormatPtr& format) { return AddAudioChannel(format); }
  // The stream's record; null out of range.
  MediaFileAudioChannel* GetStreamRecord(uint64_t index) const noexcept { return StreamAt(_audioStreams, index); }
  // Frames one read of the stream delivers: its own request, else the file's default.
  uint64_t GetFramesPerRead(uint64_t index) const noexcept;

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
  // The sample rate of the part's stream; 0 without a part or stream.
  uint32_t GetStreamRate() const noexcept;
  bool SeekFirstStream(const SampleCounter& target);

  RIFF::WaveHeader _header;
  std::shared_ptr<RiffWaveCodecSpecificPart> _part;
};

}  // namespace media
