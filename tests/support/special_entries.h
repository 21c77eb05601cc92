#pragma once
// Entries that are no regular files, as a careless operator or another program may leave them
// where the program expects one of its files: a FIFO, a socket, a folder, and links to a FIFO
// or a folder. Tests make them with the real system calls and check that the program never
// blocks on them, never writes through them and names them.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

enum class SpecialEntry { kFifo, kLinkToFifo, kSocket, kFolder, kLinkToFolder };

inline constexpr SpecialEntry kSpecialEntries[] = {SpecialEntry::kFifo, SpecialEntry::kLinkToFifo,
                                                   SpecialEntry::kSocket, SpecialEntry::kFolder,
                                                   SpecialEntry::kLinkToFolder};

inline const char* SpecialEntryName(SpecialEntry kind) {
  switch (kind) {
    case SpecialEntry::kFifo: return "a FIFO";
    case SpecialEntry::kLinkToFifo: return "a link to a FIFO";
    case SpecialEntry::kSocket: return "a socket";
    case SpecialEntry::kFolder: return "a folder";
    case SpecialEntry::kLinkToFolder: return "a link to a folder";
  }
  return "?";
}

// Whether the program may put its own file in the entry's place: a link is replaced, never
// followed, whatever it points at; a folder stays a folder.
inline bool IsReplaceable(SpecialEntry kind) { return kind != SpecialEntry::kFolder; }

// Binds a socket at `path` and closes it, leaving the socket file. The path is given to bind()
// through the folder's descriptor, so that a deep folder does not exceed the address's length.
inline void MakeSocketFile(const std::filesystem::path& path) {
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw std::runtime_error("cannot open " + path.parent_path().string());
  const std::string shortPath = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool fits = shortPath.size() < sizeof address.sun_path;
  if (fits) std::memcpy(address.sun_path, shortPath.c_str(), shortPath.size() + 1);
  const bool bound = fd >= 0 && fits && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  ::close(folder);
  if (!bound) throw std::runtime_error("cannot bind a socket at " + path.string());
}

// Makes the entry at `path` (its folder must exist); a link's target is made beside it, named
// `path` with ".target" added.
inline void MakeSpecialEntry(SpecialEntry kind, const std::filesystem::path& path) {
  const std::filesystem::path target = path.string() + ".target";
  switch (kind) {
    case SpecialEntry::kFifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      return;
    case SpecialEntry::kLinkToFifo:
      if (::mkfifo(target.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      std::filesystem::create_symlink(target, path);
      return;
    case SpecialEntry::kSocket: MakeSocketFile(path); return;
    case SpecialEntry::kFolder: std::filesystem::create_directory(path); return;
    case SpecialEntry::kLinkToFolder:
      std::filesystem::create_directory(target);
      std::filesystem::create_directory_symlink(target, path);
      return;
  }
}

// Opens the FIFO at `path` (or behind the link there) for writing, removes the entry and closes
// the FIFO again: a reader blocked in open() on it goes on and reads an end of file, and no later
// reader finds it. A test of a reader that must never block calls it once its deadline has
// passed, so that a fault fails the test instead of hanging it.
inline void ReleaseFifoReader(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (fd >= 0) ::close(fd);
}

}  // namespace test_support
