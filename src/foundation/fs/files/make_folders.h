#pragma once
// Making a folder with every level above it that is missing, as log files need before they are
// opened. Any thread; the caller's unit holds a user of the layer (fs::AddFSUser or
// fs::ScopedFSUser).

#include <cstdint>
#include <string_view>

namespace fs {

// Makes `folder` and each missing level above it, through the file layer. 0 when the folder is
// there afterwards (made now, or by someone else meanwhile); otherwise the code of the level
// that could not be made. An entry in the way that is not a folder (a file, a link to nowhere)
// is left as it is and fails with 183; an empty path needs nothing.
uint32_t MakeFolders(std::wstring_view folder) noexcept;

}  // namespace fs
