#pragma once
// Where an open file stands against the path it was opened at: a log that writes into a file
// for long asks this now and then, so that a folder deleted, renamed or replaced under it shows.

#include <cstdint>

namespace fs {

enum class FilePlace : uint8_t {
  InPlace,  // the path still names it
  Moved,    // the path names something else or nothing, but the file lives on elsewhere
  Deleted,  // no name leads to it any more: what it holds is gone with it
};

}  // namespace fs
