// The built program under an operator's careless edits: `trevanna -runapp` is logged in to both
// servers of the fake pair and streams to A when edit files that are not what they claim are
// dropped into "storage-edit" one after another (a record of another type under the connection
// record's key, a value that is not an object, a port beyond 65535, a file of 50 MB, the state the
// program keeps in memory alone). Each is refused in one line naming it and stays; the connection
// record, the links and the stream stay as they were, and the 50 MB file is never read into the
// program's memory. Entries that are no regular files (a FIFO, a socket, links to a FIFO or a
// folder) in the edit folder, or in a record file's place at the start, never hold the program.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fake_server_pair.h"
#include "rtp_side.h"
#include "support/peak_memory.h"
#include "support/program_folder.h"
#include "support/special_entries.h"
#include "support/shell_process.h"
#include "support/streaming_program.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using fake_servers::LinkRecord;
using fake_servers::ServerId;
using shell_test::ProgramFolder;
using shell_test::ShellProcess;
using test_support::ReadBytes;
using test_support::WaitFor;

namespace stdfs = std::filesystem;

// The links' comings and goings at one server: a link that came up or ended.
size_t LinkEvents(const fake_servers::FakeServerPair& pair, ServerId server) {
  size_t events = 0;
  for (const LinkRecord& record : pair.Records(server)) {
    events += record.kind == LinkRecord::Kind::Connected || record.kind == LinkRecord::Kind::Closed ? 1 : 0;
  }
  return events;
}

class ProgramCarelessEdits : public ::testing::Test {
 protected:
  // Streaming to A, and logged in to B as well.
  void Start() {
    stdfs::create_directories(EditFolder());
    _run.Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(_pair->WaitForMessage(ServerId::B, "login", 20s).has_value()) << _folder.LogText();
  }

  stdfs::path EditFolder() const { return _folder.Path() / "storage-edit"; }
  uint64_t Datagrams() const { return _side->PacketsReceived(ServerId::A); }

  shell_test::StreamingProgram _run;
  ProgramFolder& _folder = _run.folder;
  std::unique_ptr<fake_servers::FakeServerPair>& _pair = _run.pair;
  std::unique_ptr<fake_servers::RtpSide>& _side = _run.side;
  std::unique_ptr<ShellProcess>& _program = _run.program;
};

TEST_F(ProgramCarelessEdits, EachIsRefusedInOneLineAndCostsNothing) {
  Start();
  const std::string connection = ReadBytes(_folder.RecordFile("IngestConnectionInfo"));
  const std::string debug = ReadBytes(_folder.RecordFile("IngestDebugData"));
  const size_t linksA = LinkEvents(*_pair, ServerId::A);
  const size_t linksB = LinkEvents(*_pair, ServerId::B);
  std::string outOfRange = connection;
  const std::string portB = "\"ServerTcpPortB\":" + std::to_string(_pair->Port(ServerId::B));
  ASSERT_NE(outOfRange.find(portB), std::string::npos) << connection;
  outOfRange.replace(outOfRange.find(portB), portB.size(), "\"ServerTcpPortB\":70000");

  const std::string large = R"({"key":"IngestDebugData","type":"IngestDebugData","value":{"AudioLogPath":")" +
                            std::string(50u << 20, 'a') + R"("}})";
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another type under the connection record's key",
       R"({"key":"IngestConnectionInfo","type":"IngestDebugData","value":{"LogAudioOutput":true}})",
       "key 'IngestConnectionInfo' holds a record of type 'IngestConnectionInfo', not 'IngestDebugData'"},
      {"a value that is not an object", R"({"key":"IngestDebugData","type":"IngestDebugData","value":"on"})",
       "its \"value\" is not an object"},
      {"a port beyond 65535", outOfRange,
       "its \"value\" does not read as a record of type 'IngestConnectionInfo'"},
      {"a file of 50 MB", large, "holds " + std::to_string(large.size()) + " bytes, more than 1048576"},
      {"the state the program keeps in memory alone",
       R"({"key":"IngestStateInfo","type":"IngestStateInfo","value":{"RtpPort":9}})",
       "type 'IngestStateInfo' is not kept in the storage folder"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const uint64_t peakBefore = test_support::ProcessStatusBytes(_program->Pid(), "VmHWM");
#endif
    const stdfs::path file = EditFolder() / ("edit-" + std::to_string(i) + ".json");
    // Written beside and renamed into place, as an operator's copy arrives whole: the program
    // looks at the folder every second and would otherwise see a file half written.
    const stdfs::path part = file.string() + ".part";
    std::ofstream(part, std::ios::binary) << c.text;
    stdfs::rename(part, file);
    const std::string line = "Edit file '" + file.string() + "' refused: ";
    ASSERT_TRUE(WaitFor([&] { return _folder.LogText().find(line) != std::string::npos; }, 10s)) << _folder.LogText();
    const std::string log = _folder.LogText();
    const size_t at = log.find(line);
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once";
    const std::string said = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(said.find(c.reason), std::string::npos) << said.substr(0, 400);
    EXPECT_EQ(ReadBytes(file).size(), c.text.size());

    // The stream goes on over the same links, the records stay as they were.
    const uint64_t datagrams = Datagrams();
    EXPECT_TRUE(WaitFor([&] { return Datagrams() >= datagrams + 50; }, 10s));
    EXPECT_EQ(LinkEvents(*_pair, ServerId::A), linksA);
    EXPECT_EQ(LinkEvents(*_pair, ServerId::B), linksB);
    EXPECT_EQ(ReadBytes(_folder.RecordFile("IngestConnectionInfo")), connection);
    EXPECT_EQ(ReadBytes(_folder.RecordFile("IngestDebugData")), debug);
    EXPECT_FALSE(stdfs::exists(_folder.Storage() / "IngestDebugData-IngestConnectionInfo.json"));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' own bookkeeping is no growth of the program's.
    const uint64_t peak = test_support::ProcessStatusBytes(_program->Pid(), "VmHWM");
    std::cout << c.name << ": peak resident size " << (peakBefore >> 10) << " KiB before, " << (peak >> 10)
              << " KiB after\n";
    EXPECT_LT(peak, peakBefore + (16u << 20));
#endif
    stdfs::remove(file);
  }
  EXPECT_EQ(_folder.LogText().find("Reset and rewrite connection info"), std::string::npos);

  _program->Signal(SIGTERM);
  const shell_test::Outcome outcome = _program->Finish(5s);
  _program.reset();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  shell_test::ExpectNoSanitizerReport(outcome);
}

// Entries that are no regular files, under an edit's name while the program runs or in a
// record file's place at its start, are never opened for reading: each is named, the edits after
// them are applied, the stream goes on and the program stops at once when asked.
TEST_F(ProgramCarelessEdits, EntriesThatAreNoFilesHoldUpNothing) {
  const std::string connectionFile = "IngestConnectionInfo-IngestConnectionInfo.json";
  const std::string stray = "IngestDebugData-IngestConnectionInfo.json";
  const std::string strayText =
      R"({"key":"IngestConnectionInfo","type":"IngestDebugData","value":{"LogAudioOutput":true}})";
  std::string connection;
  _run.prepare = [&](const ProgramFolder& folder) {
    // The connection record as an earlier run left it in the mirror, a FIFO in its place, and
    // the file an earlier fault left on both sides.
    const stdfs::path copy = folder.Storage() / "copy";
    stdfs::create_directories(copy);
    connection = ReadBytes(folder.Storage() / connectionFile);
    test_support::WriteBytes(copy / connectionFile, connection);
    stdfs::remove(folder.Storage() / connectionFile);
    test_support::MakeSpecialEntry(test_support::SpecialEntry::kFifo, folder.Storage() / connectionFile);
    test_support::WriteBytes(folder.Storage() / stray, strayText);
    test_support::WriteBytes(copy / stray, strayText);
  };
  Start();
  if (HasFatalFailure()) return;
  const stdfs::path storage = _folder.Storage();
  ASSERT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(storage / connectionFile)));
  EXPECT_EQ(ReadBytes(storage / connectionFile), connection);
  EXPECT_EQ(ReadBytes(storage / (stray + ".err")), strayText);
  EXPECT_FALSE(stdfs::exists(storage / stray));
  const std::string log = _folder.LogText();
  EXPECT_NE(log.find("Storage file '" + (storage / connectionFile).string() + "' refused: open error: file"),
            std::string::npos);
  EXPECT_NE(log.find("Storage file '" + (storage / stray).string() + "' refused: "), std::string::npos);

  std::vector<stdfs::path> entries;
  for (const test_support::SpecialEntry kind : test_support::kSpecialEntries) {
    entries.push_back(EditFolder() / std::string("a").append(std::to_string(entries.size())).append(".json"));
    test_support::MakeSpecialEntry(kind, entries.back());
  }
  const stdfs::path later = EditFolder() / "b.json";
  const stdfs::path part = later.string() + ".part";
  std::ofstream(part, std::ios::binary) << R"({"key":"IngestDebugData","type":"IngestDebugData","value":{"AudioLogPath":"later"}})";
  stdfs::rename(part, later);
  const bool applied = WaitFor([&] { return !stdfs::exists(later); }, 20s);
  if (!applied) {
    ADD_FAILURE() << "the edit after the entries was not applied";
    for (const stdfs::path& entry : entries) test_support::ReleaseFifoReader(entry);
  }
  EXPECT_NE(ReadBytes(_folder.RecordFile("IngestDebugData")).find("\"AudioLogPath\":\"later\""), std::string::npos);
  for (const stdfs::path& entry : entries) {
    const std::string line = "Edit file '" + entry.string() + "' refused: open error: file";
    const std::string text = _folder.LogText();
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) {
      EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "said once";
    }
  }
  const uint64_t datagrams = Datagrams();
  EXPECT_TRUE(WaitFor([&] { return Datagrams() >= datagrams + 50; }, 10s));

  // Asked to stop, it stops: no thread of it waits on one of the entries.
  _program->Signal(SIGTERM);
  const shell_test::Outcome outcome = _program->Finish(10s);
  _program.reset();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  shell_test::ExpectNoSanitizerReport(outcome);
}

}  // namespace
