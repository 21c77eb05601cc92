#include "crash_harness.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "foundation/text/utf8.h"
#include "storage/filer/key_storage_filer_interface.h"
#include "storage/filer/record_file_names.h"
#include "storage/key_storage_interface.h"
#include "storage/value.h"
#include "storage/value_type_registry.h"

namespace storage_crash {
namespace {

namespace stdfs = std::filesystem;

// One record of a batch: every record of a batch carries the batch's generation, and a padding
// whose length changes with it, so that files of different batches differ in size.
struct CrashRecord {
  int64_t Generation = 0;
  std::wstring Padding;
  static constexpr std::wstring_view TypeId = L"CrashRecord";
  static const JSON::FieldTable<CrashRecord>& Fields() {
    static const JSON::FieldTable<CrashRecord> table{
        JSON::Field(L"Generation", &CrashRecord::Generation, int64_t{0}),
        JSON::Field(L"Padding", &CrashRecord::Padding, std::wstring())};
    return table;
  }
};
using CrashRecordValue = Storage::Value<CrashRecord, &CrashRecord::TypeId, true>;

// Keys with characters that the file names escape.
const std::vector<std::wstring> kKeys = {L"rec:0", L"a.b/1", L"q\"2", L"in:3", L"x y~4", L"w*5"};
// Present only in batches of odd generation: deletion and re-creation are part of the batches.
const std::wstring kOddKey = L"odd";

std::shared_ptr<const CrashRecordValue> MakeRecord(int64_t generation) {
  auto value = std::make_shared<CrashRecordValue>();
  value->Generation = generation;
  value->Padding.assign(static_cast<size_t>((generation * 37) % 400), L'p');
  return value;
}

int64_t GenerationOf(Storage::IKeyStorage& storage, const std::wstring& key) {
  const auto* record = dynamic_cast<const CrashRecordValue*>(storage.GetValue(key).get());
  return record != nullptr ? record->Generation : -1;
}

std::string ReadBytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ".json" files of a folder with their bytes.
std::vector<std::pair<std::string, std::string>> RecordFiles(const stdfs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      files.emplace_back(entry.path().filename().string(), ReadBytes(entry.path()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Filed {
  std::shared_ptr<Storage::IKeyStorage> storage = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorageFiler> filer = Storage::CreateKeyStorageFiler();
  int64_t index = -1;

  explicit Filed(const std::string& folder) {
    Storage::RegisterValueType<CrashRecordValue>();
    const std::wstring wide = Utf8ToWide(folder);
    index = filer->AddStorage(storage, wide.c_str(), (wide + L"/backup").c_str(),
                              (wide + L"/storage-edit").c_str(), nullptr);
  }
  ~Filed() {
    if (index >= 0) filer->RemoveStorage(static_cast<uint64_t>(index));
  }
};

// Loads the folder and checks it; empty when it holds one whole batch of generation at least
// `previous` (which it then sets), else what is wrong.
std::string Check(const std::string& folder, uint64_t& previous) {
  Filed filed(folder);
  if (filed.index < 0) return "AddStorage refused the folder";
  if (!filed.filer->Load(static_cast<uint64_t>(filed.index))) return "Load failed";
  Storage::IKeyStorage& storage = *filed.storage;
  const int64_t generation = GenerationOf(storage, kKeys[0]);
  if (generation < 0) {
    if (storage.Count() != 0 || previous != 0) return "records missing after generation " + std::to_string(previous);
    return {};
  }
  for (const std::wstring& key : kKeys) {
    if (GenerationOf(storage, key) != generation) {
      return "torn batch: " + WideToUtf8(key) + " holds " + std::to_string(GenerationOf(storage, key)) +
             ", rec:0 holds " + std::to_string(generation);
    }
  }
  const int64_t odd = GenerationOf(storage, kOddKey);
  if ((generation % 2 == 1) != (odd == generation) || (generation % 2 == 0 && odd != -1)) {
    return "torn batch: odd record holds " + std::to_string(odd) + " in generation " + std::to_string(generation);
  }
  if (storage.Count() != kKeys.size() + (generation % 2 == 1 ? 1 : 0)) return "unexpected records";
  if (static_cast<uint64_t>(generation) < previous) {
    return "went back from generation " + std::to_string(previous) + " to " + std::to_string(generation);
  }
  previous = static_cast<uint64_t>(generation);
  const stdfs::path root(folder);
  if (RecordFiles(root) != RecordFiles(root / "copy")) return "mirror differs after load";
  if (ReadBytes(root / "copy" / "_transaction.state") != WideToUtf8(Storage::kTransactionStateOff)) {
    return "state file not back to false after load";
  }
  return {};
}

}  // namespace

void RunWriterChild(const std::string& folder) {
  // A file size limit makes writes fail instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  try {
    Filed filed(folder);
    filed.filer->Load(static_cast<uint64_t>(filed.index));
    int64_t generation = std::max<int64_t>(GenerationOf(*filed.storage, kKeys[0]), 0);
    for (;;) {
      ++generation;
      std::vector<Storage::KeyValueEntry> batch;
      for (const std::wstring& key : kKeys) batch.push_back({key, MakeRecord(generation)});
      batch.push_back({kOddKey, generation % 2 == 1 ? MakeRecord(generation) : nullptr});
      filed.storage->SetValues(batch, nullptr);
      // Keeps at most one batch waiting while the writer writes the one before.
      filed.filer->WaitIdle();
    }
  } catch (...) {
  }
  _exit(3);
}

CrashFigures RunCrashRounds(const std::string& folder, uint32_t rounds, uint64_t seed,
                            uint32_t maxDelayUs, bool fillDisk, std::ostream* progress) {
  stdfs::create_directories(folder);
  std::mt19937_64 random(seed);
  CrashFigures figures;
  uint64_t generation = 0;
  const stdfs::path root(folder);
  for (uint32_t round = 0; round < rounds; ++round) {
    const pid_t child = fork();
    if (child < 0) {
      figures.failures++;
      figures.firstFailure = "fork failed";
      break;
    }
    if (child == 0) RunWriterChild(folder);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (maxDelayUs + 1)));
    if (fillDisk && random() % 2 == 0) {
      // The disk is full from here: no file may grow past a few hundred bytes, so writes of the
      // larger records fail or come back short while the writer keeps retrying.
      const rlim_t limit = random() % 400;
      const struct rlimit full = {limit, limit};
      if (prlimit(child, RLIMIT_FSIZE, &full, nullptr) == 0) figures.diskFullRounds++;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (maxDelayUs / 2 + 1)));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    const std::string state = ReadBytes(root / "copy" / "_transaction.state");
    if (state == WideToUtf8(Storage::kTransactionStateOn)) {
      figures.killedInPhaseOne++;
    } else if (stdfs::exists(root / "copy") && RecordFiles(root) != RecordFiles(root / "copy")) {
      figures.killedInPhaseTwo++;
    }
    const std::string failure = !WIFSIGNALED(status) ? "the child ended on its own" : Check(folder, generation);
    for (const stdfs::path& sub : {root, root / "copy"}) {
      for (const auto& entry : stdfs::directory_iterator(sub)) {
        if (entry.path().extension() == ".err") {
          figures.emptyOrTornFiles++;
          stdfs::remove(entry.path());
        }
      }
    }
    figures.rounds++;
    if (!failure.empty()) {
      if (figures.failures++ == 0) figures.firstFailure = "round " + std::to_string(round) + ": " + failure;
    }
    if (progress != nullptr && (round + 1) % 100 == 0) {
      *progress << "round " << round + 1 << ": generation " << generation << ", failures "
                << figures.failures << std::endl;
    }
  }
  figures.lastGeneration = generation;
  return figures;
}

}  // namespace storage_crash
