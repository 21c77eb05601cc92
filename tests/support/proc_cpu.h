#pragma once
// The processor time a process has used, read from the kernel's /proc/<pid>/stat apart from the
// code under test: utime + stime in seconds (0 when the file cannot be read).

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace test_support {

// `pid` "self" for the calling process.
inline double ProcCpuSeconds(const std::string& pid = "self") {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks) start behind the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace test_support
