// A group of rewritten files made durable together: every file's write-back is started before
// the first flush, their flushes are in flight at the same time (up to the flusher's limit), the
// group succeeds only when every flush did, and a failed flush is reported for the first failing
// file in the group's order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/fs/files/binary_files.h"
#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/fs/files/group_flusher.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"
#include "support/temp_folder.h"

namespace {

using test_support::ReadBytes;
using test_support::TempFolder;

// Holds every flush until `awaited` flushes have been in flight at once (or a generous time has
// passed: then the gate stays open, so that a flusher that flushes one file after another fails
// the test instead of hanging it), and
// fails the flushes of the files named in `failing` with their code.
class GateLayer final : public fs::ForwardingFS {
 public:
  GateLayer(fs::IFS& target, size_t awaited) : ForwardingFS(target), _awaited(awaited) {}

  // Called by the files: holds the flush at the gate, then gives the code it is to fail with (0:
  // none).
  uint32_t Hold(const std::wstring& name) {
    std::unique_lock<std::mutex> lock(_mutex);
    if (!_flushed) _startedBeforeFirstFlush = _started;
    _flushed = true;
    ++_inFlight;
    _mostInFlight = std::max(_mostInFlight, _inFlight);
    if (_mostInFlight >= _awaited) _changed.notify_all();
    const auto open = [&] { return _mostInFlight >= _awaited || _gaveUp; };
    if (!_changed.wait_for(lock, std::chrono::seconds(5), open)) _gaveUp = true;
    --_inFlight;
    const auto failing = failingCodes.find(name);
    return failing != failingCodes.end() ? failing->second : 0;
  }
  void Started() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_started;
  }
  size_t StartedBeforeFirstFlush() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _startedBeforeFirstFlush;
  }
  void Closed(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    _closed.insert(name);
  }
  size_t MostInFlight() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _mostInFlight;
  }
  std::set<std::wstring> ClosedFiles() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _closed;
  }

  std::map<std::wstring, uint32_t> failingCodes;  // set before the group

 private:
  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view path) noexcept override;

  const size_t _awaited;
  std::mutex _mutex;
  std::condition_variable _changed;
  size_t _inFlight = 0;
  size_t _mostInFlight = 0;
  bool _gaveUp = false;  // the awaited number never came: the gate stays open
  size_t _started = 0;    // write-backs started
  bool _flushed = false;
  size_t _startedBeforeFirstFlush = 0;
  std::set<std::wstring> _closed;
};

class GateFile final : public fs::ForwardingFile {
 public:
  GateFile(std::unique_ptr<fs::IFile> target, GateLayer& layer, std::wstring name)
      : ForwardingFile(std::move(target)), _layer(layer), _name(std::move(name)) {}
  bool FlushData() noexcept override {
    const uint32_t code = _layer.Hold(_name);
    return code != 0 ? Fail(code) : ForwardingFile::FlushData();
  }
  void StartWriteBack() noexcept override {
    _layer.Started();
    ForwardingFile::StartWriteBack();
  }
  bool Close() noexcept override {
    _layer.Closed(_name);
    return ForwardingFile::Close();
  }

 private:
  GateLayer& _layer;
  const std::wstring _name;
};

std::unique_ptr<fs::IFile> GateLayer::WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view path) noexcept {
  const std::wstring name(path.substr(path.rfind(L'/') + 1));
  return std::make_unique<GateFile>(std::move(file), *this, name);
}

// "f<index>": the name and the content of a file of the group.
std::string FileName(size_t index) {
  std::string name = "f";
  name += std::to_string(index);
  return name;
}

class FsGroupFlusherTest : public ::testing::Test {
 protected:
  // Rewrites files "f0".."f<count-1>" through the installed layer, each holding its name.
  std::vector<fs::RewrittenFile> Rewrite(size_t count) {
    std::vector<fs::RewrittenFile> files;
    for (size_t i = 0; i < count; ++i) {
      const std::wstring path = Utf8ToWide(temp.Sub(FileName(i)));
      std::unique_ptr<fs::IFile> file;
      EXPECT_TRUE(fs::RewriteFile(path, FileName(i), file).IsOk());
      files.push_back({path, std::move(file)});
    }
    return files;
  }

  fs::ScopedFSUser user;
  TempFolder temp{"fs_group"};
  fs::GroupFlusher flusher{"TestFlush"};
};

TEST_F(FsGroupFlusherTest, FlushesOfAGroupAreInFlightTogetherUpToTheLimit) {
  const size_t limit = fs::GroupFlusher::kMaxConcurrentFlushes;
  for (const size_t count : {size_t{1}, size_t{5}, limit + 4}) {
    SCOPED_TRACE(count);
    const size_t together = std::min(count, limit);
    GateLayer layer(fs::GetFS(), together);
    fs::ScopedFSOverride installed(layer);
    std::vector<fs::RewrittenFile> files = Rewrite(count);
    ASSERT_TRUE(flusher.FlushAndCloseAll(files).IsOk());
    EXPECT_EQ(layer.MostInFlight(), together);
    // A lone file's flush writes it anyway; a group's data is all on its way first.
    EXPECT_EQ(layer.StartedBeforeFirstFlush(), count > 1 ? count : 0);
    EXPECT_EQ(layer.ClosedFiles().size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(ReadBytes(temp.Sub(FileName(i))), FileName(i));
  }
}

TEST_F(FsGroupFlusherTest, AFailedFlushFailsTheGroupWithTheFirstFailureInFileOrder) {
  {
    GateLayer layer(fs::GetFS(), 4);
    layer.failingCodes = {{L"f1", platform::kErrorIoDevice}, {L"f3", platform::kErrorDiskFull}};
    fs::ScopedFSOverride installed(layer);
    std::vector<fs::RewrittenFile> files = Rewrite(4);
    const ErrInfo result = flusher.FlushAndCloseAll(files);
    result.MarkHandled();
    EXPECT_EQ(result.GetCode(), static_cast<int32_t>(platform::kErrorIoDevice));
    EXPECT_EQ(result.GetErrorText(), L"flush error: file \"" + files[1].path + L"\"");
    // The group is not durable: nothing is closed as if it were.
    EXPECT_TRUE(layer.ClosedFiles().empty());
  }
  // The helpers are ready for the next group.
  GateLayer layer(fs::GetFS(), 3);
  fs::ScopedFSOverride installed(layer);
  std::vector<fs::RewrittenFile> files = Rewrite(3);
  EXPECT_TRUE(flusher.FlushAndCloseAll(files).IsOk());
  EXPECT_EQ(layer.MostInFlight(), 3u);
}

}  // namespace
