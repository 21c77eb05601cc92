#pragma once
// The file side of an audio logger. Its operations run only as the logger's writer tasks on the
// background worker, one at a time in posting order, so the writer needs no lock: it holds the
// open log file and the dated folder in use. What one Init decided (names, how a file is made,
// the MP3 encoder) travels with each task as an AudioLogSetup.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/time/unpacked_value.h"
#include "media/audio_codec_type.h"
#include "media/loggers/file_destination.h"

namespace MPEG {
class Encoder;
}

namespace media::impl {

struct AudioLogSetup {
  using Factory = std::function<std::unique_ptr<cmn::IFileDestination>(const std::wstring& path)>;

  AudioCodecType codecType = AudioCodecType::Undefined;  // chooses the extension
  std::wstring rawExtension;
  // Flat names when not empty: "prefix_YYYY-MM-DD_HH-MM-SS" in the parent folder.
  std::wstring flatPrefix;
  // Makes the destination of a new file.
  Factory factory;
  // MP3 only: the encoder, carried from file to file, and the bytes of one 32-bit float frame.
  std::shared_ptr<MPEG::Encoder> encoder;
  uint32_t frameBytes = 0;
};

class AudioLogWriter {
 public:
  AudioLogWriter() = default;
  AudioLogWriter(const AudioLogWriter&) = delete;
  AudioLogWriter& operator=(const AudioLogWriter&) = delete;

  // Finishes the open file by starting the next one, named by `time`: in the date's folder
  // (created when missing; the folder in use stays when that fails) or flat in the parent
  // folder. A name in use gets a suffix. Without a usable folder no file is open until the next.
  void OpenNextFile(const AudioLogSetup& setup, const std::wstring& parentFolder,
                    const UnpackedValue& time);
  // Writes a block into the open file, through the encoder for MP3; nothing without a file.
  void WriteBlock(const AudioLogSetup& setup, const std::vector<uint8_t>& block);
  // Flushes the encoder into the open file and starts it afresh for the next stream, then
  // finishes the file.
  void Close(const AudioLogSetup& setup);
  // Creates the parent folder (one level); an existing one is fine.
  static void CreateParentFolder(const std::wstring& parentFolder);

  // The path of the open file; empty when none is open.
  const std::wstring& GetFilePath() const noexcept { return _filePath; }

 private:
  std::unique_ptr<cmn::IFileDestination> _destination;
  std::wstring _filePath;
  std::wstring _currentFolder;
  std::vector<uint8_t> _encoded;
};

}  // namespace media::impl
