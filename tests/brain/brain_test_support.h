#pragma once
// Helpers of the brain tests: a temporary root folder with the record files of its storage, the
// in-memory debug log, and brain parameters that point at that folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "brain/base_brain.h"
#include "foundation/text/utf8.h"
#include "support/counting_debug_log.h"
#include "support/temp_folder.h"

namespace brain_test {

namespace stdfs = std::filesystem;
using test_support::ReadBytes;
using test_support::TempFolder;


// A root folder with a storage folder "storage" under it, and the process debug log in memory.
class BrainFixture : public ::testing::Test {
 protected:
  Core::BrainInitParams Params() const {
    Core::BrainInitParams params;
    params.RootFolder = Utf8ToWide(_root.Path().string());
    return params;
  }

  stdfs::path StorageFolder() const { return _root.Path() / "storage"; }
  stdfs::path RecordFile(const std::string& typeAndKey) const { return StorageFolder() / (typeAndKey + ".json"); }

  // Writes the record file of a value whose key equals its type name, holding `valueJson`.
  void WriteRecord(const std::string& type, const std::string& valueJson) {
    stdfs::create_directories(StorageFolder());
    std::ofstream out(RecordFile(type + "-" + type), std::ios::binary | std::ios::trunc);
    out << "{\"key\":\"" << type << "\",\"type\":\"" << type << "\",\"value\":" << valueJson << "}";
  }

  bool HasLine(const std::wstring& text) const { return _log.Shared()->HasLine(text); }
  bool HasLineContaining(const std::wstring& text) const { return _log.Shared()->HasLineContaining(text); }

  ScopedCountingDebugLog _log;
  TempFolder _root;
};

}  // namespace brain_test
