/*
 * Turns a codec type and a start time into the parts of a log path, which MakeFreeFilePath joins
 * and probes until a name is free. ParseDateFolderName reads back what MakeDateFolderName writes,
 * and the retention pass picks its folders by it. The two must keep one format.
 */
#include "media/loggers/audio_log_names.h"

#include <stdexcept>

#include "foundation/fs/fs_instance.h"
#include "foundation/text/paths.h"

namespace media::impl {

std::wstring GetAudioLogExtension(AudioCodecType type, const std::wstring& rawExtension) {
  if (type == AudioCodecType::MP3) return L".mp3";
  if (IsPcmAudioCodecType(type)) return L".wav";
  if (type == AudioCodecType::Undefined) return rawExtension.empty() ? L".raw" : rawExtension;
  return {};
}

std::wstring MakeDateFolderName(const UnpackedValue& time) {
  wchar_t text[16];
  return std::wstring(text, time.WriteDate(text, L'-'));
}

std::wstring MakeTimeName(const UnpackedValue& time) {
  // Holds the full 12 characters of the time: the milliseconds are written too, then cut to leave
  // 8.
  wchar_t text[16];
  // HH-MM-SS.mmm without the milliseconds.
  return std::wstring(text, time.WriteTime(text, L'-') - 4);
}

std::wstring MakeFlatName(const std::wstring& prefix, const UnpackedValue& time) {
  return prefix + L"_" + MakeDateFolderName(time) + L"_" + MakeTimeName(time);
}

int64_t ParseDateFolderName(const std::wstring& name) {
  UnpackedValue date;
  // With years before 1970 refused, a valid day is 0 or more and cannot be mistaken for -1.
  if (name.size() != 10 || !date.ParseDate(name, L'-') || date.year < 1970) return -1;
  try {
    return date.GetDateAsInteger();
  } catch (const std::invalid_argument&) {
    return -1;
  }
}

std::wstring MakeFreeFilePath(const std::wstring& folder, const std::wstring& stem,
                              const std::wstring& extension) {
  fs::ScopedFSUser fsUser;
  fs::IFS& layer = fs::GetFS();
  constexpr int kMaxSuffix = 999;
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    const std::wstring name = suffix == 0 ? stem : stem + L"_" + std::to_wstring(suffix);
    std::wstring path = JoinPathW(folder.c_str(), name + extension);
    if (layer.GetFileAttributes(path) == fs::kInvalidFileAttributes) return path;
  }
  // The bare stem and _1 to _999 are all taken; AudioLogWriter then chooses again later.
  return {};
}

}  // namespace media::impl
