// Durable record writes per second: records stored through the key storage filer (the record
// files and then their mirror files written and synced, the batch framed by the synced
// transaction state), against SQLite in WAL mode with synchronous=FULL writing the same JSON
// texts as rows, one transaction per batch. Both write into one folder under the working
// directory (one disk). A third line is the floor of the filer's file format: the four ordered
// steps of a batch (state on, record files, state off, mirror files) as bare system calls at
// one barrier each, each step durable before the next begins, where SQLite syncs once per
// transaction. A shared disk's sync times drift from one second to the next, so compare lines
// of one run with --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/fs/posix/durability.h"
#include "foundation/text/utf8.h"
#include "storage/filer/key_storage_filer_interface.h"
#include "storage/filer/record_file_names.h"
#include "storage/key_storage_interface.h"
#include "storage/value.h"
#include "storage/value_type_registry.h"

namespace {

namespace stdfs = std::filesystem;

// A record of about the size of the service's configuration records.
struct BenchRecord {
  int64_t Generation = 0;
  std::wstring Name;
  std::wstring Address;
  uint32_t Port = 0;
  bool Enabled = true;
  std::wstring Comment;
  static constexpr std::wstring_view TypeId = L"BenchRecord";
  static const JSON::FieldTable<BenchRecord>& Fields() {
    static const JSON::FieldTable<BenchRecord> table{
        JSON::Field(L"Generation", &BenchRecord::Generation, int64_t{0}),
        JSON::Field(L"Name", &BenchRecord::Name, std::wstring()),
        JSON::Field(L"Address", &BenchRecord::Address, std::wstring()),
        JSON::Field(L"Port", &BenchRecord::Port, uint32_t{0}),
        JSON::Field(L"Enabled", &BenchRecord::Enabled, true),
        JSON::Field(L"Comment", &BenchRecord::Comment, std::wstring())};
    return table;
  }
};
using BenchValue = Storage::Value<BenchRecord, &BenchRecord::TypeId, true>;

std::shared_ptr<const BenchValue> MakeRecord(int64_t generation, size_t index) {
  auto value = std::make_shared<BenchValue>();
  value->Generation = generation;
  value->Name = L"Device " + std::to_wstring(index);
  value->Address = L"192.168.10." + std::to_wstring(index % 250);
  value->Port = 5004;
  value->Comment = L"studio ingest line, second floor rack B";
  return value;
}

std::wstring Key(size_t index) { return L"dev:" + std::to_wstring(index); }

stdfs::path FreshFolder(const char* name) {
  const stdfs::path folder = stdfs::current_path() / "storage_filer_bench.tmp" / name;
  stdfs::remove_all(folder);
  stdfs::create_directories(folder);
  return folder;
}

// Counts the file syncs of the file layer, so the benchmark knows when a batch is on disk. The
// waiter is woken once, by the sync it waits for, not by every sync: the filer's writer should
// not share its processor with the benchmark's own bookkeeping.
class SyncCounter {
 public:
  SyncCounter() {
    fs::SetSyncObserver([this](fs::SyncTarget target, const std::string&) {
      if (target == fs::SyncTarget::kFolder) return;
      std::lock_guard<std::mutex> lock(_mutex);
      if (++_count == _awaited) _changed.notify_all();
    });
  }
  ~SyncCounter() { fs::SetSyncObserver(nullptr); }
  uint64_t Count() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _count;
  }
  void WaitFor(uint64_t count) {
    std::unique_lock<std::mutex> lock(_mutex);
    _awaited = count;
    _changed.wait(lock, [&] { return _count >= count; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  uint64_t _count = 0;
  uint64_t _awaited = 0;
};

// One batch of `records` changed records per iteration, stored with SetValues and waited for
// until the writer has synced its last mirror file.
void BM_FilerDurableWrites(benchmark::State& state) {
  const auto records = static_cast<size_t>(state.range(0));
  Storage::RegisterValueType<BenchValue>();
  const stdfs::path folder = FreshFolder("filer");
  const std::wstring wide = Utf8ToWide(folder.string());
  auto storage = Storage::CreateKeyStorage();
  auto filer = Storage::CreateKeyStorageFiler();
  const int64_t index = filer->AddStorage(storage, wide.c_str(), (wide + L"/backup").c_str(),
                                          (wide + L"/storage-edit").c_str(), nullptr);
  SyncCounter syncs;
  int64_t generation = 0;
  for (auto _ : state) {
    ++generation;
    std::vector<Storage::KeyValueEntry> batch;
    for (size_t i = 0; i < records; ++i) batch.push_back({Key(i), MakeRecord(generation, i)});
    // State on, the record files, state off, the mirror files: one sync per file.
    const uint64_t target = syncs.Count() + 2 + 2 * records;
    storage->SetValues(batch, nullptr);
    syncs.WaitFor(target);
  }
  filer->RemoveStorage(static_cast<uint64_t>(index));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  stdfs::remove_all(folder);
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// The same texts as rows, one transaction per batch, WAL with synchronous=FULL.
void BM_SqliteWalFullDurableWrites(benchmark::State& state) {
  const auto records = static_cast<size_t>(state.range(0));
  const stdfs::path folder = FreshFolder("sqlite");
  sqlite3* db = nullptr;
  if (sqlite3_open((folder / "records.db").string().c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("cannot open the database");
    return;
  }
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE records (name TEXT PRIMARY KEY, text TEXT NOT NULL)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records (name, text) VALUES (?, ?)", -1, &insert, nullptr);
  int64_t generation = 0;
  for (auto _ : state) {
    ++generation;
    Exec(db, "BEGIN");
    for (size_t i = 0; i < records; ++i) {
      std::string text;
      if (!MakeRecord(generation, i)->ToEntryText(text, Key(i)).IsOk()) {
        state.SkipWithError("cannot make the entry text");
        return;
      }
      const std::string name = "BenchRecord-" + WideToUtf8(Key(i));
      sqlite3_bind_text(insert, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  stdfs::remove_all(folder);
}

// Replaces the file's content with `text` in place, as the filer does (cut only when it was
// longer, so a rewrite of the same length changes data alone), and leaves it open; -1 on error.
int RewriteInPlace(const stdfs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat before = {};
  const auto length = static_cast<off_t>(text.size());
  if (::fstat(fd, &before) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
      (before.st_size <= length || ::ftruncate(fd, length) == 0)) {
    return fd;
  }
  ::close(fd);
  return -1;
}

// One step of a batch at the cost of a single barrier: every file rewritten, the data of all
// of them written back and waited for, and one fdatasync, whose disk cache flush makes every
// completed write durable. For one file this is the filer's step exactly; for several it is
// less than the filer may do (by its contract fdatasync covers its own file only, and on a
// file system that moves blocks on rewrite the others would not be safe), which makes it the
// least any one-barrier-per-step scheme of this format can cost.
bool StepWithOneBarrier(const std::vector<std::pair<stdfs::path, std::string>>& files) {
  std::vector<int> open;
  bool done = true;
  for (const auto& [path, text] : files) {
    const int fd = RewriteInPlace(path, text);
    if (fd < 0) {
      done = false;
      break;
    }
    open.push_back(fd);
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (size_t i = 0; done && i + 1 < open.size(); ++i) {
    done = ::sync_file_range(open[i], 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                SYNC_FILE_RANGE_WAIT_AFTER) == 0;
  }
  done = done && !open.empty() && ::fdatasync(open.back()) == 0;
  for (const int fd : open) done = ::close(fd) == 0 && done;
  return done;
}

// A batch of `records` through the four ordered steps alone, one barrier each: no writer
// thread, no queue, no helpers. Where SQLite syncs once per transaction, this is the least the
// format's order costs; the filer's lines should come close to it.
void BM_OrderedStepsFloor(benchmark::State& state) {
  const auto records = static_cast<size_t>(state.range(0));
  const stdfs::path folder = FreshFolder("floor");
  const stdfs::path mirror = folder / WideToUtf8(Storage::kMirrorFolderName);
  stdfs::create_directories(mirror);
  const stdfs::path statePath = mirror / WideToUtf8(Storage::kTransactionStateFileName);
  const std::string on = WideToUtf8(Storage::kTransactionStateOn);
  const std::string off = WideToUtf8(Storage::kTransactionStateOff);
  int64_t generation = 0;
  for (auto _ : state) {
    ++generation;
    std::vector<std::pair<stdfs::path, std::string>> main;
    std::vector<std::pair<stdfs::path, std::string>> copies;
    for (size_t i = 0; i < records; ++i) {
      std::string text;
      if (!MakeRecord(generation, i)->ToEntryText(text, Key(i)).IsOk()) {
        state.SkipWithError("cannot make the entry text");
        return;
      }
      const std::string fileName = WideToUtf8(Storage::MakeValueFileName(BenchRecord::TypeId, Key(i)));
      main.emplace_back(folder / fileName, text);
      copies.emplace_back(mirror / fileName, std::move(text));
    }
    if (!StepWithOneBarrier({{statePath, on}}) || !StepWithOneBarrier(main) ||
        !StepWithOneBarrier({{statePath, off}}) || !StepWithOneBarrier(copies)) {
      state.SkipWithError("cannot write the files");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  stdfs::remove_all(folder);
}

BENCHMARK(BM_FilerDurableWrites)->Arg(1)->Arg(10)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SqliteWalFullDurableWrites)->Arg(1)->Arg(10)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OrderedStepsFloor)->Arg(1)->Arg(10)->UseRealTime()->MinTime(2.0);

}  // namespace
