#pragma once
// How many descriptors this process holds open, for tests that check nothing leaks.

#include <cstddef>
#include <filesystem>

namespace test_support {

inline size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace test_support
