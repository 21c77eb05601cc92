// Small whole-file operations of the service manager backends on plain POSIX calls (this layer
// sits below the file-system layer). Each returns 0 or a system error code. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform::service {

// The whole file; a FIFO, socket, device or folder (or a link to one) fails at once with 1920.
uint32_t ReadTextFile(const std::string& path, std::string& text);
// Creates the file with the text; 80 when it exists. Durable when it returns 0.
uint32_t CreateNewFile(const std::string& path, const std::string& text);
// Replaces the file's content at once (written beside it, then renamed over it).
uint32_t ReplaceFile(const std::string& path, const std::string& text);
// Deletes the file; 2 when it does not exist.
uint32_t RemoveFile(const std::string& path);
// 0 when the folder exists and, with forWriting, may be written by this process.
uint32_t CheckFolder(const std::string& folder, bool forWriting);

}  // namespace platform::service
