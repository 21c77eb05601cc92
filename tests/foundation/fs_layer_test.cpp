/*
 * Drives the file layer behind fs::GetFS() against real temporary folders, checking return values,
 * numeric last errors and the state left on disk. That state is mostly prepared and inspected with
 * plain POSIX and standard library calls, so the checks do not rest on the layer alone. The
 * fixture supplies a layer user, the layer and a fresh folder; SyncRecorder adds the order in
 * which files and folders are synced. Last errors live in two places: an opened file carries its
 * own, while the layer keeps one per thread, so a check must read the right one before another
 * call changes it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/fs/posix/durability.h"
#include "foundation/fs/file_place.h"
#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/posix/impl_fs.h"
#include "foundation/text/utf8.h"
#include "support/ends_in_time.h"
#include "support/special_entries.h"
#include "support/temp_folder.h"

namespace {

using test_support::TempFolder;

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes can be read back as soon as this returns. Bytes are written by length, so a NUL inside
// them is kept.
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened also reads as an empty string, so a test that needs to prove
// absence asks Exists instead.
std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// access() follows symbolic links, so a link whose target is gone counts as absent here.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Records every sync the layer reports while it lives.
class SyncRecorder {
 public:
  // The observer captures this object's address, so a recorder must stay where it was built.
  // Setting an observer is a global call, so use one recorder at a time.
  SyncRecorder() {
    fs::SetSyncObserver([this](fs::SyncTarget target, const std::string& path) {
      events_.emplace_back(target, path);
    });
  }
  // Takes the observer out before events_ is destroyed; a later sync would otherwise call into a
  // dead object.
  ~SyncRecorder() { fs::SetSyncObserver(nullptr); }
  const std::vector<std::pair<fs::SyncTarget, std::string>>& events() const { return events_; }
  void Clear() { events_.clear(); }

 private:
  std::vector<std::pair<fs::SyncTarget, std::string>> events_;
};

using SyncEvent = std::pair<fs::SyncTarget, std::string>;
constexpr fs::SyncTarget kFile = fs::SyncTarget::kFile;
constexpr fs::SyncTarget kFolder = fs::SyncTarget::kFolder;

class FsLayerTest : public ::testing::Test {
 protected:
  // Declared first so that it is constructed before GetFS() is called for layer_, and destroyed
  // after dir_ and the reference.
  fs::ScopedFSUser user_;
  fs::IFS& layer_ = fs::GetFS();
  TempFolder dir_;
};

struct OpenCase {
  const char* name;
  uint32_t flags;
  bool exists;
  bool opens;
  uint32_t error;  // the file's last error when it opens, else the layer's
  // Null means the path must not exist after the attempt; an empty string means the file is there
  // and holds nothing.
  const char* contentAfter;
};

// The rows show how the bits combine. On top of 0x2, which opens or creates, 0x4 empties the file,
// 0x8 demands that it exists and 0x10 demands that it does not. A row with 0x16 on an existing
// file therefore returns null with 80 and leaves "old" in place, because the demand for a new file
// is settled before any emptying.
TEST_F(FsLayerTest, OpenFlagsChooseTheDispositionAndReportPriorExistence) {
  const OpenCase cases[] = {
      {"create or empty, existing", 0x6, true, true, 183, ""},
      {"create or empty, absent", 0x6, false, true, 0, ""},
      {"read-write create or empty, existing", 0x7, true, true, 183, ""},
      {"open or create, existing", 0x2, true, true, 183, "old"},
      {"open or create, absent", 0x2, false, true, 0, ""},
      {"open existing", 0xA, true, true, 0, "old"},
      {"open existing, absent", 0xA, false, false, 2, nullptr},
      {"empty existing", 0xE, true, true, 0, ""},
      {"empty existing, absent", 0xE, false, false, 2, nullptr},
      {"create new, existing", 0x12, true, false, 80, "old"},
      {"create new, absent", 0x12, false, true, 0, ""},
      {"create new wins over empty", 0x16, true, false, 80, "old"},
      {"read never creates", 0x11, false, false, 2, nullptr},
      {"read opens what exists", 0x11, true, true, 0, "old"},
      {"read alone, absent", 0x1, false, false, 2, nullptr},
  };
  for (const OpenCase& c : cases) {
    // The rows share one file name, so the path is unlinked first and only then filled when the
    // row wants an existing file. The unlink may find nothing, which is fine.
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Sub("f");
    ::unlink(path.c_str());
    if (c.exists) Put(path, "old");
    std::unique_ptr<fs::IFile> file = layer_.OpenFile(Utf8ToWide(path), c.flags, 0);
    ASSERT_EQ(file != nullptr, c.opens);
    // A successful open can still carry a code: 183 on the file says that it was there before, 0
    // that it was created or that the flags demanded an existing one. A refused open has no file
    // to ask, so the layer holds the code.
    EXPECT_EQ(c.opens ? file->GetLastError() : layer_.GetLastError(), c.error);
    // The 183 belongs to the file alone; the layer's own last error is 0 after any open that
    // succeeds.
    if (c.opens) {
      EXPECT_EQ(layer_.GetLastError(), 0u);
    }
    // Closes the file before the path is looked at and before the next row unlinks it.
    file.reset();
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(Exists(path));
    } else {
      EXPECT_EQ(Get(path), c.contentAfter);
    }
  }
}

TEST_F(FsLayerTest, OpenRefusalsKeepOrSetTheLastError) {
  // No access bits: null, and the last error of the previous call stays.
  EXPECT_EQ(layer_.OpenFile(dir_.WSub("missing"), fs::kOpenRead, 0), nullptr);
  EXPECT_EQ(layer_.OpenFile(dir_.WSub("x"), fs::kOpenEmpty, 0), nullptr);
  EXPECT_EQ(layer_.GetLastError(), 2u);

  // Here a folder on the way is missing, which gives 3; a missing last part in an existing folder
  // gives 2, as in the first open above.
  EXPECT_EQ(layer_.OpenFile(dir_.WSub("no/such/file"), fs::kOpenModeCreateOrEmpty, 0), nullptr);
  EXPECT_EQ(layer_.GetLastError(), 3u);

  // A folder is not a file, for reading or for writing.
  EXPECT_EQ(layer_.OpenFile(Utf8ToWide(dir_.String()), fs::kOpenRead, 0), nullptr);
  EXPECT_EQ(layer_.GetLastError(), 5u);
  EXPECT_EQ(layer_.OpenFile(Utf8ToWide(dir_.String()), fs::kOpenModeCreateOrEmpty, 0), nullptr);
  EXPECT_EQ(layer_.GetLastError(), 5u);

  // A wide path holding a NUL would name another file: refused, nothing created.
  EXPECT_EQ(layer_.OpenFile(dir_.WSub("a") + std::wstring(1, L'\0') + L"b",
                            fs::kOpenModeCreateOrEmpty, 0),
            nullptr);
  EXPECT_EQ(layer_.GetLastError(), 123u);
  // Had the path been cut at the NUL, this is the file that would have been created.
  EXPECT_FALSE(Exists(dir_.Sub("a")));
  // The length 3 is needed: built from the pointer alone, the string would stop at the NUL and be
  // just "x".
  EXPECT_FALSE(layer_.DeleteFile(std::wstring(L"x\0y", 3)));
  EXPECT_EQ(layer_.GetLastError(), 123u);

  // Log files refuse a symbolic link.
  Put(dir_.Sub("target"), "t");
  ASSERT_EQ(::symlink(dir_.Sub("target").c_str(), dir_.Sub("link").c_str()), 0);
  // The flags ask for emptying, so the unchanged "t" below shows that the refusal comes before the
  // target is touched.
  EXPECT_EQ(layer_.OpenFile(dir_.WSub("link"), fs::kOpenModeCreateOrEmpty | fs::kOpenNoFollow, 0),
            nullptr);
  EXPECT_EQ(layer_.GetLastError(), 1921u);
  EXPECT_EQ(Get(dir_.Sub("target")), "t");
}

// The main thread fails with 2, then a second thread succeeds and sees 0. Back on the main thread
// the 2 is still there, so the other thread's success did not reset it.
TEST_F(FsLayerTest, LastErrorIsPerThread) {
  EXPECT_FALSE(layer_.DeleteFile(dir_.WSub("missing")));
  // A start value that neither outcome uses, so the 0 checked below must have been stored by the
  // thread. The join makes reading it free of a race.
  uint32_t other = 99;
  std::thread([&] {
    EXPECT_TRUE(layer_.CreateDirectory(dir_.WSub("sub")));
    other = layer_.GetLastError();
  }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(layer_.GetLastError(), 2u);
}

// The descriptor of `path` among this process's open descriptors, or -1.
int FindDescriptor(const std::string& path) {
  // Linux lists each open descriptor here as a symbolic link named by its number and pointing at
  // the opened path. The comparison is by exact text, so the caller must pass the absolute path as
  // the kernel spells it, and the first match wins.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor may close between being listed and being read. With an error code, read_symlink
    // then gives an empty path, which matches nothing, instead of throwing.
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() == path) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

// Without close-on-exec, a program started by this process would inherit the descriptor and keep
// the file or folder open. Both kinds of object are checked, since a finder holds a descriptor on
// its folder.
TEST_F(FsLayerTest, EveryDescriptorIsCloseOnExec) {
  auto file = layer_.OpenFile(dir_.WSub("f"), fs::kOpenModeCreateOrEmpty, 0);
  ASSERT_NE(file, nullptr);
  const int fd = FindDescriptor(dir_.Sub("f"));
  ASSERT_GE(fd, 0);
  // Close-on-exec is a flag of the descriptor, so it is read with F_GETFD; F_GETFL would return
  // the status flags of the open file instead.
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  file.reset();

  fs::FindDataW record{};
  auto finder = layer_.FindFirst(Utf8ToWide(dir_.String()), record);
  ASSERT_NE(finder, nullptr);
  // Looked up while the finder is alive, since the folder stays open only as long as something
  // holds it.
  const int dirFd = FindDescriptor(dir_.String());
  ASSERT_GE(dirFd, 0);
  EXPECT_TRUE(::fcntl(dirFd, F_GETFD) & FD_CLOEXEC);
}

// One file is carried through the whole test and each step relies on the position and bytes left
// by the one before, so the steps cannot be reordered.
TEST_F(FsLayerTest, ReadWriteSeekAndSize) {
  auto file = layer_.OpenFile(dir_.WSub("f"), fs::kOpenRead | fs::kOpenWrite | fs::kOpenEmpty, 0);
  ASSERT_NE(file, nullptr);
  uint32_t done = 0;
  ASSERT_TRUE(file->Write("0123456789", 10, done));
  EXPECT_EQ(done, 10u);
  uint64_t value = 0;
  EXPECT_TRUE(file->GetSize(value));
  EXPECT_EQ(value, 10u);

  char buffer[16] = {};
  // Positioned read keeping the position: the position stays at the end.
  ASSERT_TRUE(file->ReadAt(2, buffer, 3, done, true));
  EXPECT_EQ(std::string(buffer, done), "234");
  EXPECT_TRUE(file->GetPosition(value));
  EXPECT_EQ(value, 10u);
  // Without keeping it, the position ends after the bytes read.
  ASSERT_TRUE(file->ReadAt(5, buffer, 2, done, false));
  EXPECT_TRUE(file->GetPosition(value));
  EXPECT_EQ(value, 7u);
  // A read past the end returns what there is.
  ASSERT_TRUE(file->Read(buffer, 16, done));
  // Reading starts at 7, where the positioned read of two bytes from 5 left off. Only three bytes
  // remain, so the call succeeds with done = 3 although 16 were asked for.
  EXPECT_EQ(std::string(buffer, done), "789");

  // Overwrites the first two bytes and keeps the position, giving "AB23456789" with the size still
  // 10.
  ASSERT_TRUE(file->WriteAt(0, "AB", 2, done, true));
  // Counted from the end: 10 - 4 = 6, and the new position comes back in value.
  ASSERT_TRUE(file->Seek(-4, fs::kSeekEnd, value));
  EXPECT_EQ(value, 6u);
  // The cut falls at the current position, 6, which leaves "AB2345".
  ASSERT_TRUE(file->SetEndOfFile());
  EXPECT_TRUE(file->GetSize(value));
  EXPECT_EQ(value, 6u);

  // A target before the start of the file is refused. The output is overwritten with UINT64_MAX
  // rather than left at the 6 it held.
  EXPECT_FALSE(file->Seek(-1, fs::kSeekBegin, value));
  EXPECT_EQ(value, UINT64_MAX);
  EXPECT_EQ(file->GetLastError(), 87u);
  // 7 is not a valid origin, and is refused with the same code as a negative target.
  EXPECT_FALSE(file->Seek(0, 7));
  EXPECT_EQ(file->GetLastError(), 87u);
  file.reset();
  EXPECT_EQ(Get(dir_.Sub("f")), "AB2345");
}

// Close ends the use of the file but not the object: later calls still work as calls and report 6.
// Outputs differ by method, since GetSize overwrites its output on failure while GetTimesRaw
// leaves its three alone.
TEST_F(FsLayerTest, ClosedFileFailsWithInvalidHandleAndKeepsTimeOutputs) {
  auto file = layer_.OpenFile(dir_.WSub("f"), fs::kOpenModeCreateOrEmpty, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(file->GetLastError(), 0u);
  uint32_t done = 7;
  EXPECT_FALSE(file->Write("x", 1, done));
  EXPECT_EQ(file->GetLastError(), 6u);
  uint64_t size = 0;
  EXPECT_FALSE(file->GetSize(size));
  EXPECT_EQ(size, UINT64_MAX);

  // Three different values, so a write to any one of them, or a swap, would show.
  uint64_t created = 1, accessed = 2, modified = 3;
  EXPECT_FALSE(file->GetTimesRaw(created, accessed, modified));
  EXPECT_EQ(created, 1u);
  EXPECT_EQ(accessed, 2u);
  EXPECT_EQ(modified, 3u);
  EXPECT_EQ(file->GetModificationTimeRaw(), 0u);
  EXPECT_EQ(file->GetLastError(), 6u);  // the time queries leave it alone
}

// The raw form counts 100-nanosecond steps from 1601, the other gives seconds from 1970 plus
// nanoseconds. Both are read from one open file and compared with times set from outside.
TEST_F(FsLayerTest, TimesComeInBothForms) {
  Put(dir_.Sub("f"), "x");
  // utimensat takes the access time first and the modification time second. The file is never read
  // afterwards, as a read could move the access time.
  const struct timespec times[2] = {{1600000000, 250000000}, {1700000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.Sub("f").c_str(), times, 0), 0);
  auto file = layer_.OpenFile(dir_.WSub("f"), fs::kOpenRead, 0);
  ASSERT_NE(file, nullptr);
  // Seconds from the start of 1601 to the start of 1970. The expected raw value is (1700000000 +
  // 11644473600) * 10000000, plus 5000000 steps for the half second.
  constexpr uint64_t k1601 = 11644473600ull;
  EXPECT_EQ(file->GetModificationTimeRaw(), (1700000000 + k1601) * 10000000 + 5000000);
  const fs::FileTime modified = file->GetModificationTime();
  EXPECT_EQ(modified.seconds, 1700000000);
  EXPECT_EQ(modified.nanoseconds, 500000000);
  fs::FileTime c, a, m;
  ASSERT_TRUE(file->GetTimes(c, a, m));
  EXPECT_EQ(a.seconds, 1600000000);
  EXPECT_EQ(a.nanoseconds, 250000000);
  EXPECT_EQ(m.seconds, 1700000000);
  // The creation time cannot be set through utimensat, so the test asks only that something was
  // filled in.
  EXPECT_GT(c.seconds, 0);
}

// The answer follows the open file, not just its old name. InPlace means the path still gives this
// very file, Moved means it has a name elsewhere, and Deleted means no name is left. That is why a
// new file at the path yields Moved or Deleted depending on what became of the open one.
TEST_F(FsLayerTest, AnOpenFileKnowsWhereItStandsAgainstItsPath) {
  namespace stdfs = std::filesystem;
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; what they need
    // arrives as the folder argument.
    void (*change)(const stdfs::path& folder);  // done to "logs/f" while it is open
    fs::FilePlace place;
  };
  const Case cases[] = {
      {"left alone", [](const stdfs::path&) {}, fs::FilePlace::InPlace},
      {"renamed", [](const stdfs::path& d) { stdfs::rename(d / "logs/f", d / "logs/g"); }, fs::FilePlace::Moved},
      {"its folder renamed", [](const stdfs::path& d) { stdfs::rename(d / "logs", d / "old"); }, fs::FilePlace::Moved},
      {"another file at its path",
       [](const stdfs::path& d) {
         // The open file gets the name "g" before another takes its place, so it still has a name
         // and counts as moved.
         stdfs::rename(d / "logs/f", d / "logs/g");
         Put((d / "logs/f").string(), "other");
       },
       fs::FilePlace::Moved},
      {"a link to it at its path",
       [](const stdfs::path& d) {
         stdfs::rename(d / "logs/f", d / "logs/g");
         // The target "g" is relative to the link's own folder, so the link leads to the open file
         // itself. The expected Moved shows that a link at the path is not taken for the file.
         stdfs::create_symlink("g", d / "logs/f");
       },
       fs::FilePlace::Moved},
      {"deleted, another name kept",
       [](const stdfs::path& d) {
         // The second hard link keeps the file alive when "logs/f" is removed, so the result is
         // Moved and not Deleted.
         stdfs::create_hard_link(d / "logs/f", d / "g");
         stdfs::remove(d / "logs/f");
       },
       fs::FilePlace::Moved},
      {"deleted", [](const stdfs::path& d) { stdfs::remove(d / "logs/f"); }, fs::FilePlace::Deleted},
      {"its folder deleted", [](const stdfs::path& d) { stdfs::remove_all(d / "logs"); }, fs::FilePlace::Deleted},
      {"replaced", [](const stdfs::path& d) {
         // Unlike the case above with another file at the path, the rename drops the open file's
         // only name, so it counts as deleted.
         Put((d / "g").string(), "other");
         stdfs::rename(d / "g", d / "logs/f");
       },
       fs::FilePlace::Deleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, because the changes rename or remove "logs" itself.
    TempFolder dir;
    stdfs::create_directory(dir.Path() / "logs");
    std::unique_ptr<fs::IFile> file = layer_.OpenFile(dir.WSub("logs/f"), fs::kOpenModeCreateOrEmpty, 0);
    ASSERT_NE(file, nullptr);
    c.change(dir.Path());
    EXPECT_EQ(file->Locate(), c.place);
    // A test's wrapper asks the file it wraps.
    fs::ForwardingFile wrapped(std::move(file));
    EXPECT_EQ(wrapped.Locate(), c.place);
    // Its folder's sync fails when the folder has gone; the file is closed all the same.
    (void)wrapped.Close();
    // InPlace is also the answer when nothing can be checked, so a caller must not read it as
    // proof once the file is closed.
    EXPECT_EQ(wrapped.Locate(), fs::FilePlace::InPlace) << "a closed file cannot tell";
  }
}

// The argument asks for an exclusive lock when true and a shared one when false. Both opens are in
// one process and still conflict, so a lock belongs to the open and not to the process, as a
// classic fcntl lock would.
TEST_F(FsLayerTest, LocksAreWholeFileAndConflictBetweenOpens) {
  Put(dir_.Sub("f"), "x");
  auto a = layer_.OpenFile(dir_.WSub("f"), fs::kOpenRead | fs::kOpenWrite, 0);
  auto b = layer_.OpenFile(dir_.WSub("f"), fs::kOpenRead | fs::kOpenWrite, 0);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Lock(true));
  EXPECT_FALSE(b->TryLock(false));
  EXPECT_EQ(b->GetLastError(), 33u);
  EXPECT_TRUE(a->Unlock());
  EXPECT_TRUE(b->TryLock(false));
  EXPECT_TRUE(a->TryLock(false));  // shared locks share
  // An open may turn its shared lock into an exclusive one only when no other open shares the
  // file; b still does, so this fails with 33.
  EXPECT_FALSE(a->TryLock(true));
  EXPECT_EQ(a->GetLastError(), 33u);
  // Closing the other open releases its lock.
  b.reset();
  EXPECT_TRUE(a->TryLock(true));
}

TEST_F(FsLayerTest, FoldersDeletesAndAttributes) {
  EXPECT_TRUE(layer_.CreateDirectory(dir_.WSub("sub")));
  EXPECT_FALSE(layer_.CreateDirectory(dir_.WSub("sub")));
  EXPECT_EQ(layer_.GetLastError(), 183u);
  EXPECT_FALSE(layer_.CreateDirectory(dir_.WSub("none/sub")));
  EXPECT_EQ(layer_.GetLastError(), 3u);
  Put(dir_.Sub("sub/f"), "x");
  // The folder still holds "f", and removal is not recursive: it fails with 145 and the contents
  // stay.
  EXPECT_FALSE(layer_.RemoveDirectory(dir_.WSub("sub")));
  EXPECT_EQ(layer_.GetLastError(), 145u);

  EXPECT_EQ(layer_.GetFileAttributes(dir_.WSub("sub")), fs::kFileAttributeDirectory);
  EXPECT_EQ(layer_.GetFileAttributes(dir_.WSub("sub/f")), fs::kFileAttributeNormal);
  // Setting the read-only attribute and then the normal one is a round trip: the second call takes
  // the first one's effect away.
  EXPECT_TRUE(layer_.SetFileAttributes(dir_.WSub("sub/f"), fs::kFileAttributeReadOnly));
  EXPECT_EQ(layer_.GetFileAttributes(dir_.WSub("sub/f")), fs::kFileAttributeReadOnly);
  EXPECT_TRUE(layer_.SetFileAttributes(dir_.WSub("sub/f"), fs::kFileAttributeNormal));
  EXPECT_EQ(layer_.GetFileAttributes(dir_.WSub("sub/f")), fs::kFileAttributeNormal);
  // The hidden attribute comes from the leading dot in the name; nothing has to be set for it.
  Put(dir_.Sub(".hidden"), "");
  EXPECT_EQ(layer_.GetFileAttributes(dir_.Sub(".hidden")), fs::kFileAttributeHidden);
  EXPECT_EQ(layer_.GetFileAttributes(dir_.WSub("missing")), fs::kInvalidFileAttributes);
  EXPECT_EQ(layer_.GetLastError(), 2u);

  EXPECT_TRUE(layer_.DeleteFile(dir_.WSub("sub/f")));
  EXPECT_FALSE(layer_.DeleteFile(dir_.WSub("sub/f")));
  EXPECT_EQ(layer_.GetLastError(), 2u);
  // DeleteFile refuses a folder with 5 even when it is empty, as "sub" is by now; RemoveDirectory
  // is the call for it.
  EXPECT_FALSE(layer_.DeleteFile(dir_.WSub("sub")));
  EXPECT_EQ(layer_.GetLastError(), 5u);
  EXPECT_TRUE(layer_.RemoveDirectory(dir_.WSub("sub")));
  EXPECT_FALSE(Exists(dir_.Sub("sub")));

  // The UTF-8 forms reach the same entries.
  EXPECT_TRUE(layer_.CreateDirectory(dir_.Sub("\xC3\xA9t\xC3\xA9")));
  EXPECT_EQ(layer_.GetFileAttributes(dir_.WSub("\xC3\xA9t\xC3\xA9")), fs::kFileAttributeDirectory);
}

// On POSIX systems a new, renamed or removed name survives a crash for certain only once its
// folder is synced. The exact lists pin both which syncs happen and their order.
TEST_F(FsLayerTest, CreatingRenamingAndDeletingSyncTheFolder) {
  SyncRecorder syncs;
  ASSERT_TRUE(layer_.CreateDirectory(dir_.WSub("a")));
  ASSERT_TRUE(layer_.CreateDirectory(dir_.WSub("b")));
  EXPECT_EQ(syncs.events(), (std::vector<SyncEvent>{{kFolder, dir_.String()}, {kFolder, dir_.String()}}));

  syncs.Clear();
  auto file = layer_.OpenFile(dir_.WSub("a/f"), fs::kOpenModeCreateOrEmpty, 0);
  ASSERT_TRUE(file && file->Flush());
  ASSERT_TRUE(file->Flush());  // the folder once, at the first flush
  // Closing adds no event here, because the first flush already synced the folder for the new
  // name.
  file.reset();
  EXPECT_EQ(syncs.events(), (std::vector<SyncEvent>{{kFile, dir_.Sub("a/f")},
                                               {kFolder, dir_.Sub("a")},
                                               {kFile, dir_.Sub("a/f")}}));

  syncs.Clear();
  // The temporary file object closes at the end of the statement, and since it was never flushed,
  // the folder sync falls to the close. The next open finds the file there, creates no name and so
  // syncs nothing.
  ASSERT_TRUE(layer_.OpenFile(dir_.WSub("a/g"), fs::kOpenModeCreateOrEmpty, 0));  // closed unflushed
  ASSERT_TRUE(layer_.OpenFile(dir_.WSub("a/g"), fs::kOpenModeCreateOrEmpty, 0));  // existed
  EXPECT_EQ(syncs.events(), (std::vector<SyncEvent>{{kFolder, dir_.Sub("a")}}));

  syncs.Clear();
  // The target folder is synced before the source folder, so the new name is on disk before the
  // old one's removal is.
  ASSERT_TRUE(layer_.MoveFile(dir_.WSub("a/f"), dir_.WSub("b/f"), 0));
  EXPECT_EQ(syncs.events(),
            (std::vector<SyncEvent>{{kFolder, dir_.Sub("b")}, {kFolder, dir_.Sub("a")}}));

  syncs.Clear();
  ASSERT_TRUE(layer_.DeleteFile(dir_.WSub("b/f")));
  ASSERT_TRUE(layer_.RemoveDirectory(dir_.WSub("b")));
  EXPECT_EQ(syncs.events(),
            (std::vector<SyncEvent>{{kFolder, dir_.Sub("b")}, {kFolder, dir_.String()}}));
}

TEST_F(FsLayerTest, MoveHonoursItsFlags) {
  Put(dir_.Sub("s"), "source");
  Put(dir_.Sub("t"), "target");
  // Leave to copy is not leave to replace: the existing target stops the move and both files keep
  // their contents.
  EXPECT_FALSE(layer_.MoveFile(dir_.WSub("s"), dir_.WSub("t"), fs::kMoveCopyAllowed));
  EXPECT_EQ(layer_.GetLastError(), 183u);
  EXPECT_EQ(Get(dir_.Sub("s")), "source");
  EXPECT_EQ(Get(dir_.Sub("t")), "target");

  EXPECT_TRUE(layer_.MoveFile(dir_.WSub("s"), dir_.WSub("t"), fs::kMoveReplaceExisting));
  EXPECT_FALSE(Exists(dir_.Sub("s")));
  EXPECT_EQ(Get(dir_.Sub("t")), "source");

  // "s" went away with the successful move above, so the source is what is missing here.
  EXPECT_FALSE(layer_.MoveFile(dir_.WSub("s"), dir_.WSub("u"), 0));
  EXPECT_EQ(layer_.GetLastError(), 2u);
  EXPECT_FALSE(layer_.MoveFile(dir_.WSub("t"), dir_.WSub("none/u"), 0));
  EXPECT_EQ(layer_.GetLastError(), 3u);
  // This flag is refused with 50 rather than ignored, and the source stays where it was.
  EXPECT_FALSE(layer_.MoveFile(dir_.WSub("t"), dir_.WSub("u"), fs::kMoveDelayUntilReboot));
  EXPECT_EQ(layer_.GetLastError(), 50u);
  EXPECT_TRUE(Exists(dir_.Sub("t")));

  // The UTF-8 form, and a folder renamed.
  ASSERT_TRUE(layer_.CreateDirectory(dir_.WSub("d")));
  EXPECT_TRUE(layer_.MoveFile(dir_.Sub("d"), dir_.Sub("e"), 0));
  EXPECT_EQ(layer_.GetFileAttributes(dir_.WSub("e")), fs::kFileAttributeDirectory);
}

TEST_F(FsLayerTest, MoveAcrossDevicesCopiesThenUnlinks) {
  struct stat here, shm;
  // Two folders on one device would be served by a plain rename and the copying path would not
  // run, so the test is skipped then.
  if (::stat(dir_.String().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second device at /dev/shm";
  }
  TempFolder other("fs_layer", "/dev/shm");
  Put(other.Sub("s"), "travelling bytes");
  // The mode and the modification time are set to values a freshly made file would not have by
  // chance, so the copy must have carried them over.
  ASSERT_EQ(::chmod(other.Sub("s").c_str(), 0640), 0);
  const struct timespec times[2] = {{1600000000, 0}, {1650000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.Sub("s").c_str(), times, 0), 0);

  // Without leave to copy, a move across devices fails and keeps the source.
  EXPECT_FALSE(layer_.MoveFile(other.WSub("s"), dir_.WSub("t"), 0));
  EXPECT_EQ(layer_.GetLastError(), 17u);
  EXPECT_TRUE(Exists(other.Sub("s")));

  // Started after the refused move, so the list holds the syncs of the successful one alone.
  SyncRecorder syncs;
  ASSERT_TRUE(layer_.MoveFile(other.WSub("s"), dir_.WSub("t"), fs::kMoveCopyAllowed));
  EXPECT_FALSE(Exists(other.Sub("s")));
  EXPECT_EQ(Get(dir_.Sub("t")), "travelling bytes");
  struct stat moved;
  ASSERT_EQ(::stat(dir_.Sub("t").c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mode & 07777, 0640u);
  EXPECT_EQ(moved.st_mtim.tv_sec, 1650000000);
  // The copy reached the disk, under its final name, before the source went.
  const auto& events = syncs.events();
  // The list is a live reference into the recorder, so it has to be checked before the next move
  // through the layer adds to it.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, kFile);
  // rfind with position 0 tests for a prefix. The copy may be synced under a temporary name, but
  // that name has to begin with the target's path.
  EXPECT_EQ(events[0].second.rfind(dir_.Sub("t"), 0), 0u);  // the copy beside the target
  EXPECT_EQ(events[1], SyncEvent(kFolder, dir_.String()));
  EXPECT_EQ(events[2], SyncEvent(kFolder, other.String()));
  // Nothing of the copy is left beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.String()), {}), 1);

  // No replacing across devices without the flag either.
  Put(other.Sub("s2"), "second");
  EXPECT_FALSE(layer_.MoveFile(other.WSub("s2"), dir_.WSub("t"), fs::kMoveCopyAllowed));
  EXPECT_EQ(layer_.GetLastError(), 183u);
  EXPECT_TRUE(layer_.MoveFile(other.WSub("s2"), dir_.WSub("t"),
                              fs::kMoveCopyAllowed | fs::kMoveReplaceExisting));
  EXPECT_EQ(Get(dir_.Sub("t")), "second");

  // A folder does not travel across devices.
  ASSERT_EQ(::mkdir(other.Sub("d").c_str(), 0755), 0);
  // Error 17 comes back even with leave to copy, the same code as for a file moved without that
  // leave.
  EXPECT_FALSE(layer_.MoveFile(other.WSub("d"), dir_.WSub("d"), fs::kMoveCopyAllowed));
  EXPECT_EQ(layer_.GetLastError(), 17u);
}

TEST_F(FsLayerTest, CopyKeepsContentsPermissionsAndTimes) {
  Put(dir_.Sub("s"), std::string("a\0b", 3));
  ASSERT_EQ(::chmod(dir_.Sub("s").c_str(), 0604), 0);
  // The nanoseconds are a multiple of 100, so the value also fits a clock that counts in
  // 100-nanosecond steps and can be compared exactly.
  const struct timespec times[2] = {{1600000000, 0}, {1650000000, 123456700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.Sub("s").c_str(), times, 0), 0);
  Put(dir_.Sub("t"), "old");
  // The last argument true refuses an existing target. The code is 80, whereas MoveFile reports
  // 183 for a target in the way.
  EXPECT_FALSE(layer_.CopyFile(dir_.WSub("s"), dir_.WSub("t"), true));
  EXPECT_EQ(layer_.GetLastError(), 80u);
  EXPECT_EQ(Get(dir_.Sub("t")), "old");
  EXPECT_TRUE(layer_.CopyFile(dir_.WSub("s"), dir_.WSub("t"), false));
  EXPECT_EQ(Get(dir_.Sub("t")), std::string("a\0b", 3));
  struct stat copied;
  ASSERT_EQ(::stat(dir_.Sub("t").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0604u);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1650000000);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 123456700);
  EXPECT_TRUE(layer_.CopyFile(dir_.Sub("s"), dir_.Sub("u"), true));
  EXPECT_EQ(Get(dir_.Sub("u")), std::string("a\0b", 3));

  EXPECT_FALSE(layer_.CopyFile(dir_.WSub("missing"), dir_.WSub("v"), false));
  EXPECT_EQ(layer_.GetLastError(), 2u);
  EXPECT_FALSE(layer_.CopyFile(dir_.WSub("s"), dir_.WSub("none/v"), false));
  EXPECT_EQ(layer_.GetLastError(), 3u);
  // Just "s", "t" and "u": the two failed copies left nothing behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.String()), {}), 3);
}

// Regular-only opens at the layer: the dispositions that never create refuse a link in the
// file's place and leave it, create-new finds it there, the others put a new file in its place
// (reported as created); what opens is an ordinary blocking descriptor. A copy never reads a
// source that is not a regular file.
TEST_F(FsLayerTest, RegularOnlyOpensAndCopies) {
  Put(dir_.Sub("target"), "t");
  const std::string link = dir_.Sub("link");
  ASSERT_EQ(::symlink(dir_.Sub("target").c_str(), link.c_str()), 0);
  // lstat looks at the link itself; stat would follow it and never report a link.
  const auto isLink = [&link] {
    struct stat st;
    return ::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  const struct {
    const char* name;
    uint32_t flags;
    uint32_t error;
  } refusals[] = {
      {"open existing", fs::kOpenWrite | fs::kOpenExisting, 1920},
      {"empty existing", fs::kOpenWrite | fs::kOpenExisting | fs::kOpenEmpty, 1920},
      {"create new", fs::kOpenWrite | fs::kOpenCreateNew, 80},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layer_.OpenFile(Utf8ToWide(link), c.flags | fs::kOpenRegularOnly, 0), nullptr);
    EXPECT_EQ(layer_.GetLastError(), c.error);
    EXPECT_TRUE(isLink());
  }
  // Neither an existing nor a new file is demanded, so the link gives way to a new regular file.
  // The link's target is not written through, which the final "t" confirms.
  auto written = layer_.OpenFile(Utf8ToWide(link), fs::kOpenRead | fs::kOpenWrite | fs::kOpenRegularOnly, 0);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->GetLastError(), 0u);  // created, not found existing
  EXPECT_FALSE(isLink());
  auto read = layer_.OpenFile(dir_.WSub("target"), fs::kOpenRead | fs::kOpenRegularOnly, 0);
  ASSERT_NE(read, nullptr);
  // Both paths can be looked up by name, since "link" is a regular file by now. O_NONBLOCK is a
  // status flag of the open file, hence F_GETFL.
  for (const std::string& path : {link, dir_.Sub("target")}) {
    const int fd = FindDescriptor(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << path;
  }
  written.reset();
  read.reset();
  EXPECT_EQ(Get(dir_.Sub("target")), "t");

  // A FIFO is refused as a source at once; a link to a regular file is copied through.
  ASSERT_EQ(::mkfifo(dir_.Sub("fifo").c_str(), 0600), 0);
  // Starts as true so that the false expected below has to come from the copy.
  bool copied = true;
  uint32_t copyError = 0;  // the last error is the copying thread's
  // A plain open of a FIFO for reading waits until a writer comes, so a copy that tried it could
  // hang the test. The copy therefore runs under EndsInTime, with ReleaseFifo as the second
  // callable.
  EXPECT_TRUE(test_support::EndsInTime(
      [&] {
        copied = layer_.CopyFile(dir_.WSub("fifo"), dir_.WSub("copy"), false);
        copyError = layer_.GetLastError();
      },
      [&] { return test_support::ReleaseFifo(dir_.Sub("fifo")); }));
  EXPECT_FALSE(copied);
  EXPECT_EQ(copyError, 1920u);
  EXPECT_FALSE(Exists(dir_.Sub("copy")));
  ASSERT_EQ(::symlink(dir_.Sub("target").c_str(), dir_.Sub("link2").c_str()), 0);
  EXPECT_TRUE(layer_.CopyFile(dir_.WSub("link2"), dir_.WSub("copy"), false));
  EXPECT_EQ(Get(dir_.Sub("copy")), "t");
}

// Counts an instance's open objects through opening, closing and deleting, then lets one file
// outlive the instance. Files and finders share the same count.
TEST(FsHandleTable, ObjectsHoldSlotsUntilDeletedAndSurviveTheirInstance) {
  TempFolder dir;
  std::unique_ptr<fs::IFile> kept;
  {
    // An instance of the test's own, so the count covers nothing but the objects opened here.
    fs::implFS instance;
    std::vector<std::unique_ptr<fs::IFile>> files;
    for (int i = 0; i < 4; ++i) {
      files.push_back(instance.OpenFile(Utf8ToWide(dir.Sub(std::to_string(i))),
                                        fs::kOpenModeCreateOrEmpty, 0));
      ASSERT_NE(files.back(), nullptr);
    }
    fs::FindDataW record{};
    auto finder = instance.FindFirst(Utf8ToWide(dir.String()), record);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(instance.GetOpenObjectCount(), 5u);
    // Deleting one file and the finder frees two slots, 5 to 3; the open that follows takes the
    // count to 4.
    files[1].reset();
    finder.reset();
    EXPECT_EQ(instance.GetOpenObjectCount(), 3u);
    files[1] = instance.OpenFile(Utf8ToWide(dir.Sub("1")), fs::kOpenRead, 0);
    EXPECT_EQ(instance.GetOpenObjectCount(), 4u);
    EXPECT_TRUE(files[1]->Close());  // a closed file keeps its slot until deleted
    EXPECT_EQ(instance.GetOpenObjectCount(), 4u);
    // Moved out of the block, so this file alone is still alive when the instance is destroyed.
    // The other files and the finder were declared after the instance and go before it.
    kept = std::move(files[0]);
  }
  // Its instance ended: the file was closed and detached, and is still safe to use and delete.
  uint32_t done = 0;
  EXPECT_FALSE(kept->Write("x", 1, done));
  EXPECT_EQ(kept->GetLastError(), 6u);
  kept.reset();
}

}  // namespace
