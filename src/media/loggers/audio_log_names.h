#pragma once
// The names of audio log files and folders: one folder per date (YYYY-MM-DD) holding one file
// per start time (HH-MM-SS), or flat names "prefix_YYYY-MM-DD_HH-MM-SS" in the parent folder,
// with the extension of the logged codec type.

#include <string>

#include "foundation/time/unpacked_value.h"
#include "media/audio_codec_type.h"

namespace media::impl {

// ".mp3" for MP3, ".wav" for PCM types, the raw extension (".raw" when empty) for Undefined,
// none for any other type.
std::wstring GetAudioLogExtension(AudioCodecType type, const std::wstring& rawExtension);
// YYYY-MM-DD.
std::wstring MakeDateFolderName(const UnpackedValue& time);
// HH-MM-SS.
std::wstring MakeTimeName(const UnpackedValue& time);
// prefix_YYYY-MM-DD_HH-MM-SS.
std::wstring MakeFlatName(const std::wstring& prefix, const UnpackedValue& time);
// The day of a folder named exactly YYYY-MM-DD (a date of 1970 or later), as days since
// 1970-01-01; -1 for every other name.
int64_t ParseDateFolderName(const std::wstring& name);

// folder/stem + extension, or, when a file of that name exists already (a file begun in the
// same second), folder/stem_1 + extension and so on; empty when no free name is found.
std::wstring MakeFreeFilePath(const std::wstring& folder, const std::wstring& stem,
                              const std::wstring& extension);

}  // namespace media::impl
