#pragma once
// Helpers between the layer's wide paths and the system's byte paths, and the system error code
// of a failed path operation.

#include <cstdint>
#include <string>
#include <string_view>

namespace fs {

// The path as the system takes it (UTF-8). False, with the code in `error`, for a path holding
// a NUL (123) or a unit that cannot be encoded (1113).
bool ToNativePath(std::wstring_view path, std::string& native, uint32_t& error);

// The folder that holds the entry: "." for a bare name, "/" for an entry of the root.
std::string NativeParentFolder(const std::string& path);
// The last path component, a trailing separator ignored.
std::string_view NativeLastComponent(std::string_view path);

// The system error code of an errno result of an operation on `path`: a missing entry whose
// folder is missing as well reads 3 (path not found) rather than 2.
uint32_t PathError(int err, const std::string& path) noexcept;

}  // namespace fs
