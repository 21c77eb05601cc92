// The writer against a failing disk: every file-layer call of one batch fails in turn (no room,
// an I/O error, a short write, a failed flush), and each time a load of the folder as the
// failure left it gives either the whole old batch or the whole new one, never neither; once
// the fault is gone the writer's retry lands the new values.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "filer_test_support.h"
#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/time/clock.h"
#include "platform/win32_error.h"
#include "storage/key_storage_interface.h"
#include "support/counting_debug_log.h"
#include "support/test_records.h"
#include "support/wait_for.h"

namespace {

using namespace filer_test;
using storage_test::NoteEntryText;
using storage_test::Notes;
using storage_test::ValueMap;

enum class Call { kOpen, kSize, kWrite, kSetEnd, kFlush, kClose, kDelete };
enum class Fault { kNoSpace, kIoError, kShortWrite };

const char* CallName(Call call) {
  switch (call) {
    case Call::kOpen: return "open";
    case Call::kSize: return "size";
    case Call::kWrite: return "write";
    case Call::kSetEnd: return "set end";
    case Call::kFlush: return "flush";
    case Call::kClose: return "close";
    case Call::kDelete: return "delete";
  }
  return "?";
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNoSpace: return "ENOSPC";
    case Fault::kIoError: return "EIO";
    case Fault::kShortWrite: return "short write";
  }
  return "?";
}

// The faults a disk really gives for each kind of call.
std::vector<Fault> FaultsOf(Call call) {
  switch (call) {
    case Call::kOpen: return {Fault::kNoSpace, Fault::kIoError};
    case Call::kWrite: return {Fault::kNoSpace, Fault::kShortWrite};
    case Call::kFlush: return {Fault::kNoSpace, Fault::kIoError};
    case Call::kSize:
    case Call::kSetEnd:
    case Call::kClose:
    case Call::kDelete: return {Fault::kIoError};
  }
  return {};
}

// Counts the calls made through it and fails the one numbered `failAt` with `fault`; with
// failAt -1 it only records the calls.
class FaultLayer final : public fs::ForwardingFS {
 public:
  FaultLayer(fs::IFS& target, int failAt, Fault fault) : ForwardingFS(target), _failAt(failAt), _fault(fault) {}
  using ForwardingFS::DeleteFile;
  using ForwardingFS::OpenFile;

  std::unique_ptr<fs::IFile> OpenFile(std::wstring_view path, uint32_t flags, uint32_t attributes) noexcept override;
  bool DeleteFile(std::wstring_view path) noexcept override {
    if (Hit(Call::kDelete)) return Fail(Code());
    return ForwardingFS::DeleteFile(path);
  }

  // True when this call is the one to fail.
  bool Hit(Call call) {
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(call);
    if (static_cast<int>(_calls.size()) - 1 != _failAt) return false;
    _injected = true;
    return true;
  }
  uint32_t Code() const { return _fault == Fault::kIoError ? platform::kErrorIoDevice : platform::kErrorDiskFull; }
  Fault GetFault() const { return _fault; }
  bool Injected() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _injected;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
  }

 private:
  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view path) noexcept override;

  const int _failAt;
  const Fault _fault;
  std::mutex _mutex;
  std::vector<Call> _calls;
  bool _injected = false;
};

class FaultFile final : public fs::ForwardingFile {
 public:
  FaultFile(std::unique_ptr<fs::IFile> target, FaultLayer& layer) : ForwardingFile(std::move(target)), _layer(layer) {}

  bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
    if (!_layer.Hit(Call::kWrite)) return ForwardingFile::Write(buffer, count, done);
    // Half the bytes reach the file and the call reports success, as a full disk may.
    if (_layer.GetFault() == Fault::kShortWrite) return ForwardingFile::Write(buffer, count / 2, done);
    return Fail(_layer.Code());
  }
  bool GetSize(uint64_t& size) noexcept override {
    return _layer.Hit(Call::kSize) ? Fail(_layer.Code()) : ForwardingFile::GetSize(size);
  }
  bool SetEndOfFile() noexcept override {
    return _layer.Hit(Call::kSetEnd) ? Fail(_layer.Code()) : ForwardingFile::SetEndOfFile();
  }
  bool FlushData() noexcept override {
    return _layer.Hit(Call::kFlush) ? Fail(_layer.Code()) : ForwardingFile::FlushData();
  }
  bool Close() noexcept override { return _layer.Hit(Call::kClose) ? Fail(_layer.Code()) : ForwardingFile::Close(); }

 private:
  FaultLayer& _layer;
};

std::unique_ptr<fs::IFile> FaultLayer::OpenFile(std::wstring_view path, uint32_t flags, uint32_t attributes) noexcept {
  if (Hit(Call::kOpen)) return FailOpen(Code());
  return ForwardingFS::OpenFile(path, flags, attributes);
}

std::unique_ptr<fs::IFile> FaultLayer::WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept {
  return std::make_unique<FaultFile>(std::move(file), *this);
}

const ValueMap kOld = {{L"a", L"old"}, {L"b", L"old"}, {L"c", L"old"}};
// b's new text is shorter than its old one, so that its files are cut after the rewrite.
const ValueMap kNew = {{L"a", L"new"}, {L"b", L"nu"}, {L"d", L"new"}};

// What a fresh program finds in the folder.
ValueMap LoadFolder(const StorageFolders& dirs, bool& loaded) {
  auto storage = Storage::CreateKeyStorage();
  auto filer = Storage::CreateKeyStorageFiler();
  const int64_t index = filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(), dirs.Edit().c_str(), nullptr);
  loaded = index >= 0 && filer->Load(static_cast<uint64_t>(index));
  filer->RemoveStorage(static_cast<uint64_t>(index));
  return Notes(*storage);
}

bool Eventually(const std::function<bool()>& done) { return test_support::WaitFor(done, std::chrono::seconds(10)); }

struct Outcome {
  bool injected = false;
  std::vector<Call> calls;
};

// One batch (a and b changed, c deleted, d made) over the old state, with call `failAt` failing.
Outcome RunCase(int failAt, Fault fault) {
  Outcome outcome;
  TempFolder temp;
  StorageFolders dirs(temp.Path());
  stdfs::create_directories(dirs.Copy());
  for (const auto& [key, text] : kOld) {
    const std::string name = "Note-" + WideToUtf8(key) + ".json";
    WriteBytes(dirs.folder / name, NoteEntryText(key, text));
    WriteBytes(dirs.Copy() / name, NoteEntryText(key, text));
  }
  WriteBytes(dirs.State(), "{ \"transaction\": false }");

  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  auto storage = Storage::CreateKeyStorage();
  auto filer = Storage::CreateKeyStorageFiler();
  const int64_t index = filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(), dirs.Edit().c_str(), nullptr);
  EXPECT_TRUE(filer->Load(static_cast<uint64_t>(index)));
  EXPECT_TRUE(clock.WaitForWaiters(1, std::chrono::seconds(5)));
  {
    FaultLayer layer(fs::GetFS(), failAt, fault);
    fs::ScopedFSOverride installed(layer);
    storage->SetValues({{L"a", storage_test::MakeNote(L"new")},
                        {L"b", storage_test::MakeNote(L"nu")},
                        {L"c", nullptr},
                        {L"d", storage_test::MakeNote(L"new")}},
                       nullptr);
    EXPECT_TRUE(filer->WaitIdle());
    // The writer is back in its wait once the attempt is over.
    EXPECT_TRUE(clock.WaitForWaiters(1, std::chrono::seconds(5)));
    outcome.injected = layer.Injected();
    outcome.calls = layer.Calls();
  }
  // A crash now: a copy of the folder as the failure left it, loaded by a fresh program.
  TempFolder crashed;
  stdfs::copy(temp.Path(), crashed.Path(), stdfs::copy_options::recursive);
  StorageFolders crashedDirs(crashed.Path());
  bool loaded = false;
  const ValueMap afterCrash = LoadFolder(crashedDirs, loaded);
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(afterCrash == kOld || afterCrash == kNew) << "after the failure the folder holds neither batch";

  // The fault is gone: the retry after the back-off lands the batch, mirror and all.
  clock.AdvanceMs(1000);
  const auto landed = [&] {
    return ReadBytes(dirs.folder / "Note-d.json") == NoteEntryText(L"d", L"new") &&
           ReadBytes(dirs.Copy() / "Note-d.json") == NoteEntryText(L"d", L"new") &&
           ReadBytes(dirs.Copy() / "Note-a.json") == NoteEntryText(L"a", L"new") &&
           ReadBytes(dirs.Copy() / "Note-b.json") == NoteEntryText(L"b", L"nu") && !stdfs::exists(dirs.Copy() / "Note-c.json") &&
           ReadBytes(dirs.State()) == "{ \"transaction\": false }";
  };
  EXPECT_TRUE(Eventually(landed)) << "the batch did not land after the fault was gone";
  filer->RemoveStorage(static_cast<uint64_t>(index));
  EXPECT_EQ(LoadFolder(dirs, loaded), kNew);
  EXPECT_TRUE(loaded);
  return outcome;
}

TEST(FilerFaults, EveryFailingCallOfABatchLeavesOldOrNewAndTheBatchLandsLater) {
  ScopedCountingDebugLog log;
  const std::vector<Call> calls = RunCase(-1, Fault::kIoError).calls;
  ASSERT_GE(calls.size(), 30u);
  int cases = 0;
  for (size_t at = 0; at < calls.size(); ++at) {
    for (Fault fault : FaultsOf(calls[at])) {
      SCOPED_TRACE(std::string("call ") + std::to_string(at) + " (" + CallName(calls[at]) + "): " + FaultName(fault));
      EXPECT_TRUE(RunCase(static_cast<int>(at), fault).injected);
      ++cases;
    }
  }
  std::cout << calls.size() << " calls per batch, " << cases << " failure cases\n";
}

}  // namespace
