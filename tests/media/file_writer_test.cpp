#include "media/loggers/file_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "platform/win32_error.h"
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

// A layer whose file writes land half their bytes and fail with disk-full while `full` is set.
class HalfWritingLayer final : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  bool full = false;

 private:
  class File final : public fs::ForwardingFile {
   public:
    File(std::unique_ptr<fs::IFile> target, const HalfWritingLayer& layer) : ForwardingFile(std::move(target)), _layer(layer) {}
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      if (!_layer.full) return ForwardingFile::Write(buffer, count, done);
      ForwardingFile::Write(buffer, count / 2, done);
      return Fail(platform::kErrorDiskFull);
    }

   private:
    const HalfWritingLayer& _layer;
  };
  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept override {
    return std::make_unique<File>(std::move(file), *this);
  }
};

// A write the disk takes only half of leaves nothing of it (an MP3 stream would hold half a
// frame): the file ends after the last whole write, and the next write follows it.
TEST(FileWriterTest, AFailedWriteIsCutOffTheFile) {
  TempFolder folder;
  HalfWritingLayer layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  const auto path = folder.Path() / "log.mp3";
  {
    FileWriter writer(path.wstring());
    ASSERT_TRUE(writer.Write("abc", 3));
    layer.full = true;
    EXPECT_FALSE(writer.Write("defgh", 5));
    EXPECT_EQ(writer.GetLastError(), platform::kErrorDiskFull);
    EXPECT_EQ(ReadBytes(path), "abc");
    layer.full = false;
    EXPECT_TRUE(writer.Write("ij", 2));
  }
  EXPECT_EQ(ReadBytes(path), "abcij");
}

}  // namespace
}  // namespace media
