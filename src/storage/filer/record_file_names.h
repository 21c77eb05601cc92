#pragma once
// Names of the storage filer's files: record files named after type id and key, their mirror
// folder, the transaction state file and its two texts, and the ".err" files beside files that
// could not be used.

#include <string>
#include <string_view>

namespace Storage {

// The mirror folder inside a storage folder.
inline constexpr const wchar_t* kMirrorFolderName = L"copy";
// The transaction state file inside the mirror folder.
inline constexpr const wchar_t* kTransactionStateFileName = L"_transaction.state";
// The state file's texts while a batch is written to the storage folder, and otherwise. Both
// are of one length (a blank pads the first), so that setting the state rewrites the file's
// bytes in place without changing its size, and its flush commits the data alone.
inline constexpr const wchar_t* kTransactionStateOn = L"{ \"transaction\": true  }";
inline constexpr const wchar_t* kTransactionStateOff = L"{ \"transaction\": false }";

// Whether the character is written as a full stop and a letter in a record file name.
bool NeedsFileNameEscape(wchar_t c) noexcept;
// The letter for a character that needs escaping (the character itself otherwise).
wchar_t EscapeFileNameChar(wchar_t c) noexcept;
// Escaped type id, "-", escaped key, ".json": AudioDevice + in:1 gives AudioDevice-in.C1.json.
std::wstring MakeValueFileName(std::wstring_view typeId, std::wstring_view key);
// The file beside `path` that keeps what an unusable file held: the path followed by ".err".
std::wstring MakeErrorFileName(const std::wstring& path);

}  // namespace Storage
