// The file layer's test seam: a forwarding layer installed for a scope fails the calls it
// chooses, for the whole-file helpers as for direct calls, and the real layer is back after it.

#include <gtest/gtest.h>

#include <string>

#include "foundation/fs/files/binary_files.h"
#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"
#include "support/temp_folder.h"

namespace {

using test_support::ReadBytes;
using test_support::TempFolder;

// A file whose flush fails with EIO's code.
class FailingFlushFile final : public fs::ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  bool Flush() noexcept override { return Fail(platform::kErrorIoDevice); }
};

// Refuses to create files named "full", and hands out files whose flush fails for "eio".
class FaultyLayer final : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  using ForwardingFS::OpenFile;
  std::unique_ptr<fs::IFile> OpenFile(std::wstring_view path, uint32_t flags, uint32_t attributes) noexcept override {
    ++opens;
    if (path.ends_with(L"/full")) return FailOpen(platform::kErrorDiskFull);
    return ForwardingFS::OpenFile(path, flags, attributes);
  }
  int opens = 0;

 private:
  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view path) noexcept override {
    if (path.ends_with(L"/eio")) return std::make_unique<FailingFlushFile>(std::move(file));
    return file;
  }
};

TEST(FsOverride, FailsChosenCallsForItsScopeOnly) {
  fs::ScopedFSUser user;
  TempFolder temp;
  const std::wstring folder = Utf8ToWide(temp.Path().string());
  {
    FaultyLayer layer(fs::GetFS());
    fs::ScopedFSOverride installed(layer);
    EXPECT_EQ(&fs::GetFS(), &layer);

    const ErrInfo full = fs::WriteTextFileUtf8(folder + L"/full", L"x");
    EXPECT_EQ(full.GetCode(), static_cast<int32_t>(platform::kErrorDiskFull));
    EXPECT_EQ(full.GetErrorText(), L"open error: file \"" + folder + L"/full\"");
    full.MarkHandled();
    EXPECT_EQ(layer.GetLastError(), platform::kErrorDiskFull);

    const ErrInfo eio = fs::WriteTextFileUtf8(folder + L"/eio", L"x");
    EXPECT_EQ(eio.GetCode(), static_cast<int32_t>(platform::kErrorIoDevice));
    EXPECT_EQ(eio.GetErrorText(), L"flush error: file \"" + folder + L"/eio\"");
    eio.MarkHandled();

    // Calls it does not override reach the real layer, and reset the injected code.
    EXPECT_TRUE(fs::WriteTextFileUtf8(folder + L"/fine", L"ok").IsOk());
    EXPECT_EQ(ReadBytes(temp.Path() / "fine"), "ok");
    EXPECT_EQ(layer.GetLastError(), 0u);
    // The UTF-8 form goes through the overridden wide form.
    EXPECT_EQ(fs::GetFS().OpenFile(std::string_view(WideToUtf8(folder + L"/full")), fs::kOpenModeCreateOrEmpty, 0),
              nullptr);
    EXPECT_EQ(layer.opens, 4);
  }
  EXPECT_EQ(dynamic_cast<FaultyLayer*>(&fs::GetFS()), nullptr);
  EXPECT_TRUE(fs::WriteTextFileUtf8(folder + L"/full", L"now").IsOk());
  EXPECT_EQ(ReadBytes(temp.Path() / "full"), "now");
}

}  // namespace
