#pragma once
// A point in time of the file system: seconds since 1970-01-01 00:00:00 UTC and nanoseconds.

#include <cstdint>

namespace fs {

struct FileTime {
  int32_t seconds = 0;
  int32_t nanoseconds = 0;
};

}  // namespace fs
