/*
 * Swaps the shell test program in a ShellFolder for the real program and writes log settings that
 * point into that folder. Reading logs and waiting for files are left to shared helpers.
 */
#include "support/program_folder.h"
#include "support/program_logs.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>
#include <thread>

namespace shell_test {

namespace stdfs = std::filesystem;

ProgramFolder::ProgramFolder(const std::string& logStates) {
  const stdfs::path copy = Path() / "trevanna";
  std::error_code linked;
  // A hard link saves copying the program but cannot cross file systems; then it is copied.
  stdfs::create_hard_link(TREVANNA_PROGRAM_PATH, copy, linked);
  if (linked) stdfs::copy_file(TREVANNA_PROGRAM_PATH, copy);
  // The folder's constructor has already put a file at this path, and create_symlink fails on an
  // existing name.
  stdfs::remove(_folder.Program());
  stdfs::create_symlink("trevanna", _folder.Program());
  std::ofstream settings(Path() / "trevanna.log_settings.json", std::ios::binary);
  settings << R"({"LogFolderPath": ")" << Path().string() << R"(")";
  // Goes in as raw JSON, so it must be a complete array.
  if (!logStates.empty()) settings << R"(, "LogStates": )" << logStates;
  settings << "}";
}

std::string ProgramFolder::LogText() const { return program_logs::ReadDebugLog(Path()); }

bool WaitForFile(const stdfs::path& file, std::chrono::milliseconds timeout) {
  return test_support::WaitFor([&] { return stdfs::exists(file); }, timeout);
}

void ExpectNoSanitizerReport(const Outcome& outcome) {
  EXPECT_EQ(outcome.output.find("Sanitizer"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("runtime error:"), std::string::npos) << outcome.output;
}

}  // namespace shell_test
