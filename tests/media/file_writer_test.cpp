#include "media/loggers/file_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "support/temp_folder.h"

namespace media {
namespace {

using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

TEST(FileWriterTest, CreatesEmptiesAndAppends) {
  TempFolder folder;
  const auto path = folder.Path() / "log.raw";
  WriteBytes(path, "older and longer content");
  {
    FileWriter writer(path.wstring());
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_EQ(ReadBytes(path), "");  // emptied at construction
    EXPECT_TRUE(writer.Write("abc", 3));
    EXPECT_TRUE(writer.Write("", 0));
    EXPECT_TRUE(writer.Write("def", 3));
    EXPECT_TRUE(writer.Flush());
    // Readable by others while it is written.
    EXPECT_EQ(ReadBytes(path), "abcdef");
  }
  EXPECT_EQ(ReadBytes(path), "abcdef");
}

TEST(FileWriterTest, AFileThatCannotBeCreatedRefusesEverything) {
  TempFolder folder;
  FileWriter writer((folder.Path() / "missing" / "log.raw").wstring());
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(writer.Write("abc", 3));
  EXPECT_FALSE(writer.Flush());
}

TEST(FileWriterTest, AFullDiskFailsTheWrite) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
  FileWriter writer(L"/dev/full");
  ASSERT_TRUE(writer.IsOpen());
  const std::string block(4096, 'x');
  EXPECT_FALSE(writer.Write(block.data(), block.size()));
}

}  // namespace
}  // namespace media
