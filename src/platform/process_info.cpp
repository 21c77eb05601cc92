/*
 * Samples the running process's own figures from the kernel: processor time through getrusage,
 * memory and descriptors through /proc/self. The memory reading goes in two stages: the whole file
 * is read into a string first, then a key search runs line by line over views into that string.
 * The out parameter is written only once a reading has succeeded.
 */
#include "platform/process_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace platform {

namespace {

// Brings seconds and microseconds to one unit: 2 s and 500000 us give 20,000,000 + 5,000,000 =
// 25,000,000.
int64_t To100ns(const timeval& time) {
  return static_cast<int64_t>(time.tv_sec) * 10'000'000 + static_cast<int64_t>(time.tv_usec) * 10;
}

// The whole of a /proc file (their sizes are not known beforehand); false on a read error.
bool ReadProcFile(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

// The number after "<key>" at the start of a line, in kB; false when no line has the key.
bool FindKb(std::string_view text, std::string_view key, uint64_t& value) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // For a last line without a newline this lands past the end of the text, which ends the loop.
    at = end + 1;
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Parsing stops at the first non-digit, so "1234 kB" gives 1234. Without a digit, or on
    // overflow, `value` keeps what it held.
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    return error == std::errc() && rest != line.data();
  }
  return false;
}

class SystemProcess final : public ProcessInfo {
 public:
  bool ReadTimes(ProcessTimes& out) override {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
    out.kernel_100ns = To100ns(usage.ru_stime);
    out.user_100ns = To100ns(usage.ru_utime);
    return true;
  }

  bool ReadMemory(ProcessMemory& out) override {
    std::string text;
    return ReadProcFile("/proc/self/smaps_rollup", text) && ParseSmapsRollup(text, out);
  }

  bool ReadDescriptorCount(uint32_t& out) override {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return false;
    uint32_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
      // Skips the "." and ".." entries; descriptors are listed by number.
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    out = count > 0 ? count - 1 : 0;  // the listing's own descriptor does not count
    return true;
  }
};

}  // namespace

std::shared_ptr<ProcessInfo> SystemProcessInfo() { return std::make_shared<SystemProcess>(); }

bool ParseSmapsRollup(std::string_view text, ProcessMemory& out) {
  uint64_t resident = 0;
  if (!FindKb(text, "Rss:", resident)) return false;
  uint64_t clean = 0;
  uint64_t dirty = 0;
  // The results are ignored on purpose: a missing field counts as 0, since FindKb then leaves the
  // value alone.
  FindKb(text, "Shared_Clean:", clean);
  FindKb(text, "Shared_Dirty:", dirty);
  out.resident_kb = resident;
  out.shared_kb = clean + dirty;
  return true;
}

}  // namespace platform
