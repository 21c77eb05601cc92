#pragma once
// Media files made from an open file and its name: one creator per file kind, tried in order
// (RIFF WAVE, then MPEG audio), each testing the name's extension (and, for WAVE, the header)
// before it makes its media file. The process-wide factory exists while the media library runs.
// Any thread; each media file is then used by one thread at a time.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/fs/ifs.h"
#include "media/interfaces/media_file_interface.h"

namespace media {

// Takes `file` (leaving it empty) only when it makes a media file; answers the media file when
// it opened. A media file that did not open is destroyed at once, and the file with it.
using MediaFileCreator = MediaFilePtr (*)(std::unique_ptr<fs::IFile>& file, const std::wstring& name);

// Whether `name` ends in '.' and `extension` (given in upper case; ASCII letters of the name are
// compared without case): "song.wav" and ".wav" have "WAV", "wav" and "song.wave" have not.
bool HasFileExtension(std::wstring_view extension, std::wstring_view name) noexcept;

// Names ending in ".WAV" whose header parses: a RIFF WAVE media file.
MediaFilePtr CreateRiffWaveAudioFile(std::unique_ptr<fs::IFile>& file, const std::wstring& name);
// Names ending in ".MP3" or ".MP2": an MPEG audio media file.
MediaFilePtr CreateMpegV1AudioFile(std::unique_ptr<fs::IFile>& file, const std::wstring& name);

class MediaFileFactory {
 public:
  MediaFileFactory() noexcept;
  virtual ~MediaFileFactory() = default;
  MediaFileFactory(const MediaFileFactory&) = delete;
  MediaFileFactory& operator=(const MediaFileFactory&) = delete;

  // The first media file a creator makes and opens. Creators that decline leave the file to the
  // next; once one has taken it (and the media file did not open) no other is tried. Empty when
  // none made an opened media file.
  MediaFilePtr CreateMediaFile(std::unique_ptr<fs::IFile>& file, const std::wstring& name) const;

 private:
  std::array<MediaFileCreator, 2> _creators;
};

// The process-wide factory; null while the media library is not started.
const MediaFileFactory* GetMediaFileFactory() noexcept;

// Opens the file at `path` for reading and makes its media file through the process-wide
// factory, the path being its name. Empty when the file cannot be opened or no media file opens.
MediaFilePtr OpenMediaFile(const std::wstring& path);

}  // namespace media
