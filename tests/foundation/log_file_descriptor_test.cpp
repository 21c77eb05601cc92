// The debug log's own descriptor for lines written straight into the file (crash path,
// watchdog): it survives rotation with the same number, so a number that rotation frees and a
// stored record then takes can never receive a log line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/debug_log/log_segment_files.h"
#include "foundation/text/utf8.h"
#include "support/temp_folder.h"

namespace {

using test_support::ReadBytes;
using test_support::TempFolder;

TEST(LogFileDescriptor, DirectLinesFollowRotationAndNeverReachAFileThatReusedTheOldNumber) {
  TempFolder temp;
  LogFile file;
  ASSERT_EQ(file.Open(Utf8ToWide((temp.Path() / "first.log").string()), true), 0);
  const int direct = file.DirectDescriptor();
  ASSERT_GE(direct, 0);
  file.Close();

  // A record file opened after the log's file closed takes the lowest free number.
  const std::string record = (temp.Path() / "Note-a.json").string();
  const int recordFd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(recordFd, 0);
  EXPECT_NE(recordFd, direct);

  ASSERT_EQ(file.Open(Utf8ToWide((temp.Path() / "second.log").string()), true), 0);
  EXPECT_EQ(file.DirectDescriptor(), direct);
  file.WriteDirectBytes("EXCEPTION line\r\n", 16);
  ::close(recordFd);
  EXPECT_EQ(ReadBytes(record), "");
  EXPECT_EQ(ReadBytes(temp.Path() / "second.log"), "EXCEPTION line\r\n");
  EXPECT_EQ(ReadBytes(temp.Path() / "first.log"), "");
}

}  // namespace
