#pragma once
// Test helpers on real files: a fresh temporary folder removed with everything in it, and
// whole-file reads and writes of raw bytes.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "foundation/text/utf8.h"

namespace test_support {

// A fresh folder named "<prefix>-XXXXXX", removed with everything in it at the end. It lies in
// the temporary folder (TMPDIR, which the test script points into the build folder) or in
// `base`: tests that run a copy of a program put it beside the program in the build tree, so
// that a temporary folder mounted without exec rights cannot fail them.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "trevanna",
                      const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return _path; }
  // The folder, or a name inside it, as narrow or wide text.
  std::string String() const { return _path.string(); }
  std::string Sub(const std::string& name) const { return (_path / name).string(); }
  std::wstring WPath() const { return Utf8ToWide(String()); }
  std::wstring WSub(const std::string& name) const { return Utf8ToWide(Sub(name)); }

 private:
  std::filesystem::path _path;
};

// The whole file, or an empty text when it cannot be read.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content with `bytes`, making its folder when there is none.
inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace test_support
