/*
 * Turns a path into an opened media file. The path is opened through the file system, then the
 * open file is offered to the creators in order until one takes it. The file pointer itself
 * carries the outcome between the steps: still set, the creator declined; empty, the file has been
 * used up. The start and stop steps set and clear the one shared factory pointer, and opening a
 * path outside that span gives an empty result.
 */
#include "media/files/media_file_factory.h"

#include <atomic>
#include <new>

#include "foundation/fs/fs_instance.h"
#include "media/files/mpeg/mpeg_v1_audio_file.h"
#include "media/files/wave/riff_wave_audio_file.h"
#include "media/impl/library_steps.h"

namespace media {
namespace {

constinit std::atomic<MediaFileFactory*> g_factory{nullptr};

constexpr wchar_t ToUpperAscii(wchar_t c) noexcept { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

// Makes the media file from `file` and answers it when it opened; the file passes to it. An
// exception while it is made counts as no media file.
template <typename File, typename... Args>
MediaFilePtr MakeOpened(std::unique_ptr<fs::IFile>& file, const std::wstring& name, const Args&... args) {
  try {
    auto media = std::make_shared<File>(std::move(file), name, args...);
    if (media->IsOpened()) return media;
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

namespace impl {
void StartMediaFileFactory() noexcept {
  // A failed allocation stores null, which leaves the library as if the factory had not been
  // started.
  if (g_factory.load() == nullptr) g_factory.store(new (std::nothrow) MediaFileFactory());
}
// The exchange clears the pointer before the delete, so a repeated stop deletes null, which does
// nothing.
void StopMediaFileFactory() noexcept { delete g_factory.exchange(nullptr); }
}  // namespace impl

bool HasFileExtension(std::wstring_view extension, std::wstring_view name) noexcept {
  // A name no longer than the extension has no room for the dot, so start - 1 below cannot wrap.
  // For "song.wav" and "WAV", start is 8 - 3 = 5 and the dot is at 4.
  if (extension.empty() || name.size() <= extension.size()) return false;
  const size_t start = name.size() - extension.size();
  if (name[start - 1] != L'.') return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    if (ToUpperAscii(name[start + i]) != extension[i]) return false;
  }
  return true;
}

MediaFilePtr CreateRiffWaveAudioFile(std::unique_ptr<fs::IFile>& file, const std::wstring& name) {
  if (!file || !HasFileExtension(L"WAV", name)) return nullptr;
  RIFF::WaveHeader header;
  // The header is parsed through a reference, before the file is moved, so a file that fails here
  // still belongs to the caller.
  if (!RIFF::ParseWaveHeader(header, *file)) return nullptr;
  return MakeOpened<RiffWaveAudioFile>(file, name, header);
}

MediaFilePtr CreateMpegV1AudioFile(std::unique_ptr<fs::IFile>& file, const std::wstring& name) {
  if (!file || (!HasFileExtension(L"MP3", name) && !HasFileExtension(L"MP2", name))) return nullptr;
  return MakeOpened<MpegV1AudioFile>(file, name);
}

MediaFileFactory::MediaFileFactory() noexcept : _creators{&CreateRiffWaveAudioFile, &CreateMpegV1AudioFile} {}

MediaFilePtr MediaFileFactory::CreateMediaFile(std::unique_ptr<fs::IFile>& file, const std::wstring& name) const {
  for (MediaFileCreator creator : _creators) {
    if (!file) break;
    if (MediaFilePtr media = creator(file, name)) return media;
  }
  return nullptr;
}

// The pointer is borrowed: StopMediaFileFactory deletes the object, so it must not be used after
// that.
const MediaFileFactory* GetMediaFileFactory() noexcept { return g_factory.load(); }

MediaFilePtr OpenMediaFile(const std::wstring& path) {
  const MediaFileFactory* factory = GetMediaFileFactory();
  if (factory == nullptr) return nullptr;
  const fs::ScopedFSUser fsUser;
  // A media file is a regular file: a FIFO or device named as one fails at once.
  std::unique_ptr<fs::IFile> file =
      fs::GetFS().OpenFile(path, fs::kOpenModeReadExisting | fs::kOpenRegularOnly, 0);
  return file ? factory->CreateMediaFile(file, path) : nullptr;
}

}  // namespace media
